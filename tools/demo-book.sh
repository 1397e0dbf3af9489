# The address book, ombrel, in the folder C:\Book under the machine root, with a vCard file to
# import and, for the check, a stand-in of the e-mail port's settings window to hand the chosen
# recipients back to (sourced by tools/demo.sh).
demo_programs=(addressbook/app/ombrel addressbook/tests/addressbook_fakeport)

demo_prepare() {
    mkdir -p "$mroot/c/Book"
    cp "$root/tools/demo-book/people.vcf" "$mroot/c/Book/people.vcf"
}

demo_run() {
    cd "$QUORVEL_ROOT/c/Book"
    if ((check == 0)); then
        "$build/addressbook/app/ombrel"
        return
    fi
    script=${QUORVEL_DEMO_SCRIPT:-$root/tools/demo-book/check.script}
    run_scripted "$build/addressbook/app/ombrel" || exit
    echo "demo check: ok"
}
