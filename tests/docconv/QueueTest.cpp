// The job queue's taking order and the job-state table's keep-or-store rules.
#include <gtest/gtest.h>

#include <vector>

#include "docconv/JobQueue.h"
#include "docconv/JobStateTable.h"

namespace {

struct PushCase {
    const char* name;
    std::vector<DWORD> priorities;  // pushed as ids 1, 2, ...
    std::vector<LONG> takingOrder;
};

// Empties the queue and returns the ids in the order they came out. GetFront only copies the front
// record, so without the PopFront the loop would read the same one forever.
std::vector<LONG> TakeAll(JobQueue& queue) {
    std::vector<LONG> order;
    JobRecord record;
    while (queue.GetFront(record)) {
        order.push_back(record.nJobId);
        queue.PopFront();
    }
    return order;
}

TEST(JobQueue, TakingOrderFollowsPriorityThenArrival) {
    // In "alternating" ids 2, 4 and 6 carry priority 2 and leave first, then 1, 3 and 5, each
    // group in arrival order. The 0xFFFFFFFF row fixes the comparison as unsigned: read as signed
    // it would be -1 and id 3 would come last.
    const PushCase cases[] = {
        {"alternating", {1, 2, 1, 2, 1, 2}, {2, 4, 6, 1, 3, 5}},
        {"all equal", {7, 7, 7, 7}, {1, 2, 3, 4}},
        {"top value outranks 0x7FFFFFFF", {0x7FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF}, {3, 1, 2}},
        {"zero ranks last", {0, 5, 0, 1}, {2, 4, 1, 3}},
        {"rising", {1, 2, 3}, {3, 2, 1}},
    };
    for (const PushCase& c : cases) {
        JobQueue queue;
        for (size_t i = 0; i < c.priorities.size(); ++i)
            ASSERT_TRUE(queue.Push(static_cast<LONG>(i + 1), L"in", L"out\\", 0, nullptr, c.priorities[i]));
        EXPECT_EQ(TakeAll(queue), c.takingOrder) << c.name;
    }
}

TEST(JobQueue, RecordOwnsCopiesOfItsArguments) {
    JobQueue queue;
    // Writable arrays, not literals, so that the caller's text can be changed after the push. A
    // record that kept the pointers would then read "X:\doc.nvt".
    wchar_t path[] = L"C:\\doc.nvt";
    wchar_t folder[] = L"C:\\out\\";
    // Four different values, so that two fields swapped in the copy would show.
    ConvertNotify notify = {2, 1234, 0x8001, 77};
    queue.Push(9, path, folder, 2, &notify, 3);
    path[0] = L'X';
    folder[0] = L'X';
    notify = ConvertNotify{};
    JobRecord record;
    ASSERT_TRUE(queue.GetFront(record));
    EXPECT_EQ(record.nJobId, 9);
    EXPECT_EQ(record.strInputPath, L"C:\\doc.nvt");
    EXPECT_EQ(record.strOutputDir, L"C:\\out\\");
    EXPECT_EQ(record.nOutType, 2);
    EXPECT_EQ(record.stNotify.nKind, 2);
    EXPECT_EQ(record.stNotify.dwTarget, 1234u);
    EXPECT_EQ(record.stNotify.nMessage, 0x8001u);
    EXPECT_EQ(record.stNotify.nContext, 77);
    EXPECT_EQ(record.dwPriority, 3u);
    // GetFront does not take the record.
    EXPECT_EQ(queue.Size(), 1u);
}

TEST(JobQueue, EmptyQueueClearsTheGivenRecordAndPopChangesNothing) {
    JobQueue queue;
    JobRecord record;
    // Every field gets a value other than its cleared one, so a field that GetFront leaves alone
    // on an empty queue fails its check below.
    record.nJobId = 5;
    record.strInputPath = L"poison";
    record.strOutputDir = L"poison";
    record.nOutType = 2;
    record.stNotify = {1, 2, 3, 4};
    record.dwPriority = 9;
    EXPECT_FALSE(queue.GetFront(record));
    EXPECT_EQ(record.nJobId, 0);
    EXPECT_TRUE(record.strInputPath.empty());
    EXPECT_TRUE(record.strOutputDir.empty());
    EXPECT_EQ(record.nOutType, 0);
    EXPECT_EQ(record.stNotify.nKind, 0);
    EXPECT_EQ(record.stNotify.dwTarget, 0u);
    EXPECT_EQ(record.stNotify.nMessage, 0u);
    EXPECT_EQ(record.stNotify.nContext, 0);
    EXPECT_EQ(record.dwPriority, 0u);
    queue.PopFront();
    EXPECT_TRUE(queue.Empty());
}

TEST(JobQueue, RemoveTakesOnlyTheNamedRecord) {
    JobQueue queue;
    const DWORD priorities[] = {1, 2, 1, 2};
    // With these priorities the taking order is 2, 4, 1, 3; removing id 4 from the middle must
    // leave 2, 1, 3 and not disturb the rest.
    for (LONG i = 0; i < 4; ++i) queue.Push(i + 1, L"", L"\\", 0, nullptr, priorities[i]);
    EXPECT_FALSE(queue.Remove(42));
    EXPECT_TRUE(queue.Remove(4));
    EXPECT_FALSE(queue.Remove(4));
    EXPECT_EQ(TakeAll(queue), (std::vector<LONG>{2, 1, 3}));
    // TakeAll has emptied the queue, so Clear needs a new record to remove.
    queue.Push(1, L"", L"\\", 0, nullptr, 0);
    queue.Clear();
    EXPECT_TRUE(queue.Empty());
}

TEST(JobQueue, SelfTestPasses) { EXPECT_TRUE(JobQueue::SelfTest()); }

// A picture name in the output folder "C:\\out\\" with the given stem.
PictureName Picture(const wchar_t* stem) { return PictureName{L"C:\\out\\", stem, L"emf"}; }

TEST(JobStateTable, AddNeverOverwrites) {
    JobStateTable table;
    EXPECT_TRUE(table.Add(1, 2, 0, 0, Picture(L"5")));
    // Status, percent, pages and name all differ from the first Add, so even a partly applied
    // second Add would show.
    EXPECT_FALSE(table.Add(1, 3, 50, 7, Picture(L"other")));
    LONG status = 0, percent = 0, pages = 0;
    PictureName name;
    ASSERT_TRUE(table.Get(1, &status, &percent, &pages, &name));
    EXPECT_EQ(status, 2);
    EXPECT_EQ(percent, 0);
    EXPECT_EQ(pages, 0);
    EXPECT_EQ(name.Path(), L"C:\\out\\5.emf");
}

// One Set call and the state expected after it. A null newName keeps the stored name, while a
// pointer to an empty name stores that empty name.
struct SetCase {
    const char* name;
    LONG status, percent, pages;
    const PictureName* newName;
    LONG wantStatus, wantPercent, wantPages;
    const PictureName* wantName;
};

TEST(JobStateTable, SetKeepsWhatItIsToldToKeep) {
    const PictureName oldName = Picture(L"old"), newName = Picture(L"new"), emptyName = {};
    // Each row starts from status 2, percent 40, pages 6 and the old name. For percent and pages
    // -1 means keep, so the first row ends with 40 and 6, while 0 is stored like any other number.
    // Status has no such marker: the third row stores -1, the status of a failed job.
    const SetCase cases[] = {
        {"all kept but status", 3, -1, -1, nullptr, 3, 40, 6, &oldName},
        {"empty name is stored", 1, -1, -1, &emptyName, 1, 40, 6, &emptyName},
        {"everything stored", -1, 100, 9, &newName, -1, 100, 9, &newName},
        {"zero percent and pages are values", 2, 0, 0, nullptr, 2, 0, 0, &oldName},
    };
    for (const SetCase& c : cases) {
        JobStateTable table;
        table.Add(4, 2, 40, 6, oldName);
        EXPECT_TRUE(table.Set(4, c.status, c.percent, c.pages, c.newName)) << c.name;
        LONG status = 0, percent = 0, pages = 0;
        PictureName name;
        table.Get(4, &status, &percent, &pages, &name);
        EXPECT_EQ(status, c.wantStatus) << c.name;
        EXPECT_EQ(percent, c.wantPercent) << c.name;
        EXPECT_EQ(pages, c.wantPages) << c.name;
        // The parts are compared one by one, so a failure tells which of them was kept or replaced
        // wrongly.
        EXPECT_EQ(name.folder, c.wantName->folder) << c.name;
        EXPECT_EQ(name.stem, c.wantName->stem) << c.name;
        EXPECT_EQ(name.extension, c.wantName->extension) << c.name;
    }
}

TEST(JobStateTable, UnknownIdsChangeAndWriteNothing) {
    JobStateTable table;
    const PictureName x = Picture(L"x");
    EXPECT_FALSE(table.Set(8, 1, 100, 3, &x));
    EXPECT_FALSE(table.SetStatus(8, 1));
    EXPECT_FALSE(table.SetPercent(8, 1));
    EXPECT_FALSE(table.SetPages(8, 1));
    EXPECT_EQ(table.Size(), 0u) << "an unknown id creates nothing";
    // Marker values that no call here stores: if they are still there after the failed Get, it
    // wrote to none of its outputs.
    LONG status = (LONG)0xdeadbeef, percent = (LONG)0xdeadbeef, pages = (LONG)0xdeadbeef;
    PictureName name = Picture(L"poison");
    EXPECT_FALSE(table.Get(8, &status, &percent, &pages, &name));
    EXPECT_EQ(status, (LONG)0xdeadbeef);
    EXPECT_EQ(percent, (LONG)0xdeadbeef);
    EXPECT_EQ(pages, (LONG)0xdeadbeef);
    EXPECT_EQ(name.Path(), L"C:\\out\\poison.emf");
    EXPECT_FALSE(table.GetPicture(8).has_value());
    table.Remove(8);
    // Every output missing: only whether the id is known.
    table.Add(9, 2, 0, 0, Picture(L"n"));
    EXPECT_TRUE(table.Get(9, nullptr, nullptr, nullptr, nullptr));
}

TEST(JobStateTable, SingleFieldSettersAndClear) {
    JobStateTable table;
    table.Add(1, 2, 0, 0, Picture(L"a"));
    table.Add(2, 2, 0, 0, Picture(L"b"));
    // The same -1 that Set takes as keep is stored as a plain value by the single-field setters.
    EXPECT_TRUE(table.SetPercent(1, -1));
    EXPECT_TRUE(table.SetPages(1, -1));
    EXPECT_TRUE(table.SetStatus(1, 3));
    LONG status = 0, percent = 0, pages = 0;
    table.Get(1, &status, &percent, &pages, nullptr);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(percent, -1) << "SetPercent has no keep marker";
    EXPECT_EQ(pages, -1);
    table.Remove(1);
    EXPECT_FALSE(table.GetPicture(1).has_value());
    // The "?" stem turns a missing record into a failed comparison instead of a read from an empty
    // optional.
    EXPECT_EQ(table.GetPicture(2).value_or(Picture(L"?")).stem, L"b");
    table.Clear();
    EXPECT_FALSE(table.SetStatus(2, 1)) << "after Clear the worker's update finds nothing";
}

// Both names have 42 characters, so a copy mixed from the two has the right length and only its
// text gives it away.
const wchar_t kFirstStem[] = L"first-name-long-enough-to-live-on-the-heap";
const wchar_t kSecondStem[] = L"second-name-also-long-enough-for-the-heap!";

// The writer of the contention test. Odd rounds set the first name and even rounds the second;
// every hundredth round also removes the record and adds it again, so over 20000 rounds the text
// is released 200 times while the reader copies it.
DWORD WINAPI RenameAndRemoveLoop(LPVOID p) {
    auto* t = static_cast<JobStateTable*>(p);
    const PictureName first = Picture(kFirstStem), second = Picture(kSecondStem);
    for (int i = 0; i < 20000; ++i) {
        t->Set(4, 2, -1, -1, (i & 1) ? &first : &second);
        if (i % 100 == 0) {
            t->Remove(4);
            t->Add(4, 2, 0, 0, first);
        }
    }
    return 0;
}

// GetPicture hands out a copy: a concurrent Remove or renaming Set cannot
// change or free the text the caller holds.
TEST(JobStateTable, GetPictureIsACopyThatSurvivesRemoveAndRename) {
    JobStateTable table;
    // 200 characters are too many for a string's inline buffer, so the held copy must own heap
    // memory that the rename and the removal don't touch.
    std::wstring longStem(200, L'n');
    table.Add(3, 2, 0, 0, Picture(longStem.c_str()));
    std::optional<PictureName> held = table.GetPicture(3);
    const PictureName renamed = Picture(L"renamed");
    table.Set(3, 2, -1, -1, &renamed);
    table.Remove(3);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->Path(), Picture(longStem.c_str()).Path());

    // And under real contention: a reader never sees a torn or freed name.
    table.Add(4, 2, 0, 0, Picture(kFirstStem));
    const std::wstring firstPath = Picture(kFirstStem).Path(), secondPath = Picture(kSecondStem).Path();
    HANDLE writer = CreateThread(nullptr, 0, RenameAndRemoveLoop, &table, 0, nullptr);
    int bad = 0;
    // The zero timeout makes this a poll: the reader copies as often as it can until the writer
    // ends. The table is a local that the writer uses by address, so the test must not return
    // while that thread runs.
    while (WaitForSingleObject(writer, 0) == WAIT_TIMEOUT) {
        std::optional<PictureName> name = table.GetPicture(4);
        // An empty result is no error, because the reader may come between the writer's Remove and
        // Add. Only a text that is neither of the two full paths counts as bad.
        if (name && name->Path() != firstPath && name->Path() != secondPath) ++bad;
    }
    CloseHandle(writer);
    EXPECT_EQ(bad, 0);
}

}  // namespace
