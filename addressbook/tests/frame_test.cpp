// The main window's rules without a window: start-up mode, the book's folder,
// placement, snap, resource names, enabling, column drags and the list fills.
#include "book_fixture.h"

#include "quorvel/addressbook/columns.h"
#include "quorvel/addressbook/frame_rules.h"
#include "quorvel/addressbook/handback.h"
#include "quorvel/addressbook/rows.h"
#include "quorvel/core/path.h"

using namespace quorvel::addressbook;

TEST(OmbrelStart, ModeIsTheWholeSingleArgument)
{
    // The argument must match as a whole and in lower case: a trailing space, a capital, a missing
    // slash or a second argument gives 0, the same as no argument.
    struct Case {
        std::vector<std::string> args;
        int mode;
    } cases[] = {
        {{}, 0},      {{"/p"}, 1},       {{"/o"}, 2}, {{"/P"}, 0}, {{"/O"}, 0},
        {{"/p "}, 0}, {{"/p", "/o"}, 0}, {{"p"}, 0},  {{""}, 0},   {{"/po"}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(StartupMode(c.args), c.mode) << (c.args.empty() ? "" : c.args[0]);
}

TEST_F(BookTest, TheBooksFolderIsTheWorkingDirectoryUnderTheRoot)
{
    // Under the root, the first part of the path is the drive and comes out in upper case: d/x
    // becomes D:\x. A directory outside the root falls back to the top of drive C.
    struct Case {
        std::filesystem::path cwd;
        std::string windows;
    } cases[] = {
        {root_ / "c" / "Book", "C:\\Book"},
        {root_ / "c", "C:\\"},
        {root_ / "d" / "x", "D:\\x"},
        {std::filesystem::temp_directory_path(), "C:\\"},
        {"/", "C:\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(BookDirectory(c.cwd), c.windows) << c.cwd;
    EXPECT_EQ(AddressFiles::In(BookDirectory(root_ / "c" / "Book")).personal, "C:\\Book\\personal.inf");
}

TEST(OmbrelStart, PlacementFromWorkAreaAndStoredKeys)
{
    const Rect area{0, 0, 800, 800};
    const StoredPlacement none;
    // Stored values are taken as a set: one absent key, a width or height of 0 or less, or one
    // that equals the area's side discards all four. The default is centred in the area: a width
    // of 544 in 800 leaves 128 on either side. In the area that starts at 100, a width of 481 in
    // 501 leaves 10, so x is 110.
    struct Case {
        Rect area;
        StoredPlacement stored;
        Rect expect;
    } cases[] = {
        {area, {10, 20, 300, 200}, {10, 20, 300, 200}},
        {area, {-50, 5000, 300, 200}, {-50, 5000, 300, 200}},  // x and y are not tested
        {area, none, {128, 240, 544, 320}},
        {area, {10, 20, 800, 200}, {128, 240, 544, 320}},  // width equal to the area's
        {area, {10, 20, 300, 800}, {128, 240, 544, 320}},
        {area, {10, kAbsentKey, 300, 200}, {128, 240, 544, 320}},  // one key missing
        {area, {10, 20, 0, 200}, {128, 240, 544, 320}},
        {area, {10, 20, 300, -4}, {128, 240, 544, 320}},
        {{0, 0, 500, 400}, none, {10, 67, 480, 266}},
        {{100, 50, 501, 401}, none, {110, 117, 481, 267}},
    };
    for (const Case& c : cases) {
        Rect r = InitialPlacement(c.area, c.stored);
        EXPECT_EQ(r, c.expect) << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
}

TEST(OmbrelStart, SnapRemainderTakesTheDividendsSign)
{
    // The fixed part here is 79, the F used below. Of a client of 200, 121 is left for rows of 18,
    // which gives a remainder of 13.
    EXPECT_EQ(SnapFixedPart(17, 18, 0), 38 + 17 + 18 + 6);
    EXPECT_EQ(SnapRemainder(200, 79, 18), (200 - 79) % 18);
    EXPECT_EQ(SnapRemainder(79 + 36, 79, 18), 0);
    // A row height of 10 is raised to 16, so 37 leaves 5 and not the 7 that 37 % 10 would give.
    EXPECT_EQ(SnapRemainder(79 + 37, 79, 10), 5);  // the row is at least 16
    // In C++ -9 % 18 is -9. Taking a negative remainder off the client adds 9, which brings 70 up
    // to 79.
    EXPECT_EQ(SnapRemainder(70, 79, 18), -9);      // a client smaller than F grows
}

TEST(OmbrelStart, ResourceNamesBySuffix)
{
    // The index picks the suffix by its position in this order. An index outside 0 to 8, here 9
    // and -1, falls back to _EG.
    const char* expect[] = {"_EG", "_GR", "_FR", "_DU", "_IT", "_DE", "_SW", "_NO", "_SP"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(GetLocalizedResourceName("LOGMENU", i), std::string("LOGMENU") + expect[i]);
    EXPECT_EQ(GetLocalizedResourceName("LOGMENU", 9), "LOGMENU_EG");
    EXPECT_EQ(GetLocalizedResourceName("LOGMENU", -1), "LOGMENU_EG");
    EXPECT_EQ(HelpPath("C:\\Program Files\\Ombrel\\Ombrel.exe"), "C:\\Program Files\\Ombrel\\wem.hlp>wemhlp");
    EXPECT_EQ(HelpPath("/opt/quorvel/ombrel"), "/opt/quorvel/wem.hlp>wemhlp");
    EXPECT_EQ(HelpPath("ombrel"), "wem.hlp>wemhlp");
}

TEST(OmbrelStart, EnableStates)
{
    // Among the results, the fourth needs at least one selected row, the fifth exactly one, the
    // sixth a selected row together with the box, the seventh a selected recipient and the last a
    // recipient, selected or not.
    struct Case {
        const char* what;
        CommandInputs in;
        CommandStates out;
    } cases[] = {
        {"no entries", {0, false, 0, false, 0, 0}, {true, false, false, false, false, false, false, false}},
        {"groups only", {3, false, 0, false, 0, 0}, {true, false, true, false, false, false, false, false}},
        {"one selected", {3, true, 1, false, 0, 0}, {true, true, true, true, true, false, false, false}},
        {"two selected", {3, true, 2, false, 0, 0}, {true, true, true, true, false, false, false, false}},
        {"box, nothing chosen", {3, true, 0, true, 0, 0}, {true, true, true, false, false, false, false, false}},
        {"box, one to add", {3, true, 1, true, 0, 0}, {true, true, true, true, true, true, false, false}},
        {"box, recipients", {3, true, 0, true, 2, 0}, {true, true, true, false, false, false, false, true}},
        {"box, one recipient selected", {3, true, 2, true, 2, 1}, {true, true, true, true, false, true, true, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(UpdateCommandStates(c.in), c.out) << c.what;
}

TEST(OmbrelColumns, DragRuleCases)
{
    // Columns 0-26, 26-126, 126-226, 226-400.
    const Columns base = Columns::From({}, 0, 400);
    ASSERT_EQ(base.col[3], (Column{226, 400}));
    auto edges = [](const Columns& c) {
        return std::vector<int>{c.col[1].left,  c.col[1].right, c.col[2].left,
                                c.col[2].right, c.col[3].left,  c.col[3].right};
    };
    // Dragging the name border moves column 2 as a whole: at 150 it keeps its width of 100 and
    // runs from 150 to 250. The e-mail border resizes column 2 instead, and left of 126 it pulls
    // the name border along: at 100 the name ends at 100 and column 2 is empty. The dragged border
    // is held between 26 and 400, and the memo's right edge stays at 400.
    struct Case {
        const char* what;
        Columns from;
        DragMode mode;
        int x;
        std::vector<int> expect;
    } cases[] = {
        {"name wider", base, kDragName, 150, {26, 150, 150, 250, 250, 400}},
        {"name narrower", base, kDragName, 60, {26, 60, 60, 160, 160, 400}},
        {"name left of its left edge: collapsed", base, kDragName, 10, {26, 26, 26, 126, 126, 400}},
        {"name at its left edge", base, kDragName, 26, {26, 26, 26, 126, 126, 400}},
        {"name past the memo's right edge", base, kDragName, 500, {26, 400, 400, 500, 500, 400}},
        {"line below 0", base, kDragName, -30, {26, 26, 26, 126, 126, 400}},
        {"e-mail wider", base, kDragEmail, 300, {26, 126, 126, 300, 300, 400}},
        {"e-mail past the memo's right edge", base, kDragEmail, 450, {26, 126, 126, 400, 400, 400}},
        {"e-mail left of its left edge: squeezed", base, kDragEmail, 100, {26, 100, 100, 100, 100, 400}},
        {"e-mail left of the name: both collapsed", base, kDragEmail, 20, {26, 26, 26, 26, 26, 400}},
        {"e-mail at its left edge", base, kDragEmail, 126, {26, 126, 126, 126, 126, 400}},
    };
    for (const Case& c : cases) EXPECT_EQ(edges(DragOutcome(c.from, c.mode, c.x)), c.expect) << c.what;
}

TEST(OmbrelColumns, ZonesAndWidening)
{
    Columns c = Columns::From({}, 0, 400);
    // The zone reaches from 10 left of the border up to, but not including, 10 right of it: 116 to
    // 135 for the border at 126.
    EXPECT_EQ(ZoneAt(c, 126), kDragName);
    EXPECT_EQ(ZoneAt(c, 116), kDragName);
    EXPECT_EQ(ZoneAt(c, 135), kDragName);
    EXPECT_EQ(ZoneAt(c, 136), kNoDrag);
    EXPECT_EQ(ZoneAt(c, 226), kDragEmail);
    EXPECT_EQ(ZoneAt(c, 60), kNoDrag);
    // Column 2 collapsed: zone B is silent, zone C moves the shared border.
    Columns squeezed = DragOutcome(c, kDragEmail, 100);
    // Both borders now stand at 100 and the e-mail zone must win: a name drag would move column 2
    // along at width 0 and never open it again.
    EXPECT_EQ(ZoneAt(squeezed, 100), kDragEmail);
    EXPECT_EQ(ZoneAt(squeezed, 95), kDragEmail);
    // A stored memo width that ends short is widened to the header's edge.
    Columns fixed = Columns::From({26, 100, 100, 50}, 0, 400);
    EXPECT_EQ(fixed.col[3], (Column{226, 276}));
    fixed.Widen(400);
    EXPECT_EQ(fixed.Widths(), (ColumnWidths{26, 100, 100, 174}));
    // Widen does not shrink the memo: 300 is below its right edge of 400, so nothing changes.
    fixed.Widen(300);
    EXPECT_EQ(fixed.col[3].right, 400);
}

class OmbrelRows : public BookTest {
protected:
    // Persons carl, anna, bert (e-mails z, x, y); groups "Zeta", "Alpha"; bert deleted on demand.
    void MakeBook(AddressBook& book)
    {
        Put("personal.inf", U32(3) + Person("carl", "z@c") + Person("anna", "x@a") + Person("bert", "y@b"));
        Put("group.inf", U32(2) + Z("Zeta") + Z("") + U32(0) + U32(0) + Z("Alpha") + Z("") + U32(0) + U32(0));
        book.LoadAddressBook();
    }
    static std::vector<std::string> Names(const AddressBook& book, const Rows& rows)
    {
        std::vector<std::string> out;
        for (const RowData& r : rows) out.push_back(TextsOf(book, r).name);
        return out;
    }
};

TEST_F(OmbrelRows, StoredNameAndEmailOrders)
{
    AddressBook book(Files());
    MakeBook(book);
    using V = std::vector<std::string>;
    EXPECT_EQ(Names(book, FillMainListStored(book)), (V{"carl", "anna", "bert", "Zeta", "Alpha"}));
    int name = 0, email = 0;
    // The order runs 0, 1, 2, 1, where 1 is ascending and 2 descending. Persons and groups are
    // sorted apart, and the groups stay after the persons in both directions.
    name = NextSortOrder(name);
    EXPECT_EQ(Names(book, *FillMainList(book, name)), (V{"anna", "bert", "carl", "Alpha", "Zeta"}));
    name = NextSortOrder(name);
    EXPECT_EQ(Names(book, *FillMainList(book, name)), (V{"carl", "bert", "anna", "Zeta", "Alpha"}));
    name = NextSortOrder(name);
    EXPECT_EQ(name, 1);
    // The e-mail order has its own counter. This fill sorts the persons alone; the groups keep
    // stored order, Zeta before Alpha, in both directions.
    email = NextSortOrder(email);
    EXPECT_EQ(email, 1);
    EXPECT_EQ(Names(book, *FillMainListByEmail(book, email)), (V{"anna", "bert", "carl", "Zeta", "Alpha"}));
    EXPECT_EQ(Names(book, *FillMainListByEmail(book, 2)), (V{"carl", "bert", "anna", "Zeta", "Alpha"}));

    book.MarkPersonDeleted(2);
    book.MarkGroupDeleted(0);
    ASSERT_TRUE(book.Commit(Change::Deleted));
    EXPECT_EQ(Names(book, *FillMainList(book, 1)), (V{"anna", "carl", "Alpha"}));
    EXPECT_EQ(Names(book, *FillMainListByEmail(book, 1)), (V{"anna", "carl", "Alpha"}));
    EXPECT_EQ(Names(book, FillMainListStored(book)), (V{"carl", "anna", "Alpha"}));
}

TEST_F(OmbrelRows, AnEmptyBookFillsNothing)
{
    AddressBook book(Files());
    book.LoadAddressBook();
    EXPECT_TRUE(FillMainListStored(book).empty());
    // The sorted fills return no list here, while the stored fill returns an empty one, so their
    // result must be tested before it is dereferenced.
    EXPECT_FALSE(FillMainList(book, 1));
    EXPECT_FALSE(FillMainListByEmail(book, 1));
    EXPECT_FALSE(LivePersonExists(book));
}

TEST_F(OmbrelRows, RowsKeepFullPositions)
{
    // 65,537 persons: the last one's position does not fit 16 bits.
    std::string file = U32(65537);
    for (int i = 0; i < 65537; ++i) file += Person("p" + std::to_string(i), std::to_string(i) + "@x");
    Put("personal.inf", file);
    AddressBook book(Files());
    book.LoadAddressBook();
    Rows rows = FillMainListStored(book);
    ASSERT_EQ(rows.size(), 65537u);
    // Kept in 16 bits, 65536 would become 0, and the last row would show and hand back the address
    // of person 0.
    EXPECT_EQ(rows.back(), (RowData{RowKind::Person, 65536}));
    EXPECT_EQ(TextsOf(book, rows.back()).email, "65536@x");
    auto files = CollectHandBack(book, {rows.back()});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].text, "65536@x,");
}

TEST_F(OmbrelRows, RecipientsAdmitNoDuplicateAndFollowDeletes)
{
    Recipients r;
    const RowData a{RowKind::Person, 1}, g{RowKind::Group, 1}, b{RowKind::Person, 0};
    EXPECT_EQ(r.FindRecipientRow(a), -1);
    r.AddRecipients({a, g});
    r.AddRecipients({a});
    r.AddRecipients({b, g});
    EXPECT_EQ(r.rows(), (Rows{a, g, b}));
    EXPECT_EQ(r.FindRecipientRow(b), 2);
    // A group row and a person row of the same position are different rows.
    EXPECT_EQ(r.FindRecipientRow(RowData{RowKind::Group, 0}), -1);
    r.RemoveDeletedRecipients({g, RowData{RowKind::Person, 7}});
    EXPECT_EQ(r.rows(), (Rows{a, b}));
    r.AddRecipients({g});
    // The list is a, b, g before this call, and the numbers refer to it as it stands: 0 and 2 take
    // a and g, the repeated 2 takes nothing more, and 9, past the end, is ignored.
    r.RemoveRows({0, 2, 2, 9});
    EXPECT_EQ(r.rows(), (Rows{b}));
}

TEST_F(OmbrelRows, HandBackBlocks)
{
    // Twenty persons of 30-character addresses, a group of three of them (one deleted), an empty one.
    std::string file = U32(21);
    for (int i = 0; i < 20; ++i) {
        // 27 letters, the @ and two digits make 30 characters; counting from 10 keeps the number
        // at two digits for the twenty persons.
        std::string a = std::string(27, char('a' + i)) + "@" + std::to_string(10 + i);
        file += Person("p" + std::to_string(i), a);
    }
    file += Person("blank", "");
    Put("personal.inf", file);
    std::string groups = U32(2) + Z("trio") + Z("") + U32(3) + U32(9) + Z("p0") + Z("p1") + Z("p2") + Z("none") +
                         Z("") + U32(0) + U32(0);
    Put("group.inf", groups);
    AddressBook book(Files());
    book.LoadAddressBook();
    ASSERT_EQ(book.Persons()->email(0).size(), 30u);

    Rows all;
    for (std::uint32_t i = 0; i < 20; ++i) all.push_back({RowKind::Person, i});
    auto files = CollectHandBack(book, all);
    ASSERT_EQ(files.size(), 4u);
    const char* names[] = {"c:\\Temp0.adr", "c:\\Temp1.adr", "c:\\Temp2.adr", "c:\\TempFile"};
    // With its comma an address takes 31 bytes, and six fill a file with 186. Twenty make 6 + 6 +
    // 6 + 2, so the last file has 62 bytes, and it alone is named c:\TempFile.
    const std::size_t lengths[] = {186, 186, 186, 62};
    std::string joined;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(files[i].name, names[i]);
        EXPECT_EQ(files[i].text.size(), lengths[i]);
        EXPECT_EQ(files[i].text.back(), ',');
        joined += files[i].text;
    }
    EXPECT_EQ(joined.size(), 20u * 31);

    book.MarkPersonDeleted(1);
    ASSERT_TRUE(book.Commit(Change::Deleted));
    // The deleted p1 drops out of the group. p2 is chosen directly and again as a member, and
    // appears twice because repeats are kept. The blank address still adds its comma, hence the
    // two at the end. Positions hold after the commit: 2 and 20 still name the same persons.
    auto viaGroup = CollectHandBack(book, {{RowKind::Person, 2}, {RowKind::Group, 0}, {RowKind::Person, 20}});
    ASSERT_EQ(viaGroup.size(), 1u);
    EXPECT_EQ(viaGroup[0].text, std::string(book.Persons()->email(2)) + "," + std::string(book.Persons()->email(0)) +
                                    "," + std::string(book.Persons()->email(2)) + ",,");
    auto empty = CollectHandBack(book, {{RowKind::Group, 1}});
    // A group without members yields one file with an empty text, not an empty list of files.
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].name, "c:\\TempFile");
    EXPECT_EQ(empty[0].text, "");
}
