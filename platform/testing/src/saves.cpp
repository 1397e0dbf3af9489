// The parts of saves.h that need no platform library: the temporary names and
// the order check over strace's lines (std::regex, compiled here once).
#include <regex>
#include <string>
#include <vector>

namespace quorvel::testing {

std::string TempName(const std::string& target, const std::string& six) { return "." + target + ".tmp-" + six; }

// Walks the trace once with a small state machine: fsync of the temporary, rename over the target,
// fsync of the folder. Returns an empty string when the three appear in that order, otherwise the
// first step not found and the whole trace.
std::string SaveOrder(const std::vector<std::string>& lines, const std::string& targetName)
{
    // The name is escaped so that its dots match only dots: "a.conf" becomes "\.a\.conf\.tmp-"
    // followed by six letters or digits.
    const std::string temp =
        std::regex_replace(TempName(targetName, ""), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "[A-Za-z0-9]{6}";
    // Expects descriptors shown with their path, as in fsync(3</d/.a.conf.tmp-Ab12Cd>) = 0; a
    // failed call doesn't match.
    const std::regex fsyncTemp("fsync\\(\\d+<(.*)/(" + temp + ")>\\) *= 0");
    const std::regex renameTemp("rename\\(\"(.*)/(" + temp + ")\", \"(.*)\"\\) *= 0");
    const std::regex fsyncAny("fsync\\(\\d+<(.*)>\\) *= 0");
    std::string folder, tempName;
    enum { FlushFile, Rename, FlushFolder, Done } want = FlushFile;
    for (const std::string& l : lines) {
        std::smatch m;
        if (want == FlushFile && std::regex_search(l, m, fsyncTemp)) {
            folder = m[1];
            tempName = m[2];
            want = Rename;
        } else if (want == Rename && std::regex_search(l, m, renameTemp) && m[1] == folder && m[2] == tempName &&
                   m[3] == folder + "/" + targetName) {
            want = FlushFolder;
        } else if (want == FlushFolder && std::regex_search(l, m, fsyncAny) && m[1] == folder) {
            want = Done;
        }
    }
    if (want == Done) return {};
    // Indexed by the state still wanted, so the order must follow the enum.
    static const char* const kMissing[] = {"fsync of the temporary", "rename over the target", "fsync of the folder"};
    std::string text = std::string("no ") + kMissing[want] + " of " + targetName + " in order; the trace:\n";
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

}  // namespace quorvel::testing
