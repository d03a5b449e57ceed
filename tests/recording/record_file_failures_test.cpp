// Record files that fail: a recorder counts only the records its file holds whole, a file
// that cut a record short takes nothing more, and a file that cannot be created is reported
// once, naming it and the system's reason, and stops the recording.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "dataflow/io_element_implementation.hpp"
#include "dataflow/output_implementation.hpp"
#include "recording_fixture.hpp"
#include "support/await_condition.hpp"
#include "support/without_file_privileges.hpp"
#include "tarn/recording/record_file_writer.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

long Issue(int i) {
    return 1'000'000 + 10'000L * i;
}

// A limit on the size of the files this process writes, with SIGXFSZ ignored so that a
// write beyond it fails with EFBIG. Set for as short a time as the test allows: it holds
// for every file the process writes, a log the suite's output is sent to among them.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        set = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { Lift(); }
    void Lift() {
        if (!set) return;
        set = false;
        setrlimit(RLIMIT_FSIZE, &previous);
        signal(SIGXFSZ, previousHandler);
    }
    bool Set() const { return set; }

  private:
    rlimit previous{};
    sighandler_t previousHandler = SIG_DFL;
    bool set = false;
};

class RecordFileFailures : public RecordingTest {
  protected:
    // The records of the vector elements TestRecordMethod writes: a length word and the
    // serialised element.
    static long RecordBytes() { return static_cast<long>(sizeof(std::uint32_t) + VectorRecord(0).size()); }
    // The first words of the records a file holds whole.
    static std::vector<int> FirstWordsIn(const std::string& path) {
        std::vector<int> words;
        for (const auto& block : ReadTrecFile(path)) {
            int items[VectorLength] = {};
            TARNIOEltImplementation element;
            element.data = items;
            element.type = TARNTypeInfo(TARNTypeInfo::Integer32);
            element.bufferSize = VectorLength;
            const bool read = element.Deserialize(block.data(), block.size(), false) == 0;
            element.data = nullptr;
            if (!read) break;
            words.push_back(items[0]);
        }
        return words;
    }
    static std::vector<int> Counting(int count) {
        std::vector<int> values;
        for (int i = 0; i < count; ++i) values.push_back(i);
        return values;
    }
    std::string RecordFile() const { return root + "/rec_tarnhost_cam_out.trec"; }
    std::string Prefix() const { return "Record/Replay method rec.cam.out: "; }
};

// ---- Writes that fail -------------------------------------------------------------------

enum class WriteFault { FileSizeLimit, FullDevice };

struct WriteFailure {
    const char* name;
    WriteFault fault;
    bool threaded;
    // Triggered elements are copied before they are written (the trigger buffer's writes).
    bool copied;
};

void PrintTo(const WriteFailure& c, std::ostream* out) {
    *out << c.name;
}

class RecordFileWriteFailure : public RecordFileFailures,
                               public ::testing::WithParamInterface<WriteFailure> {};

// The file takes 5 whole records and half of the 6th; the recording then stops with one
// report naming the file, and the count is what the file holds.
TEST_P(RecordFileWriteFailure, TheCountIsWhatTheFileHolds) {
    const WriteFailure& c = GetParam();
    constexpr int Whole = 5;
    constexpr int Published = 12;
    TARNOutputImplementation& output = MakeSource("cam", SourceKind::Vector, 16);
    auto definition = TestMethodDefinition();
    definition.threadedRecord = c.threaded;
    auto& method = Make<TestRecordMethod>(definition, MakeRecorder(), output);
    method.copyTriggered = c.copied;
    if (c.fault == WriteFault::FullDevice) std::filesystem::create_symlink("/dev/full", RecordFile());
    const int expected = c.fault == WriteFault::FullDevice ? 0 : Whole;

    std::string waited;
    {
        FileSizeLimit limit(static_cast<rlim_t>(c.fault == WriteFault::FileSizeLimit
                                                    ? Whole * RecordBytes() + RecordBytes() / 2
                                                    : RLIM_INFINITY));
        ASSERT_TRUE(limit.Set()) << "the file-size limit was refused";
        method.BirthRecordX();
        for (int i = 0; i < Published; ++i) {
            // A sequential recording writes it before Publish returns; a threaded one before
            // the next comes, until the recording stops and its thread ends.
            Publish(output, i, Issue(i), Issue(i));
            if (c.threaded && !AwaitCondition([&] {
                    return method.FirstWords().size() == static_cast<std::size_t>(i + 1) ||
                           ThreadsOf(method) == 0;
                })) {
                waited = "element " + std::to_string(i) + " was never recorded nor the recording stopped";
                break;
            }
        }
        method.DeathRecordX();
    }
    ASSERT_EQ(waited, "");
    EXPECT_EQ(method.RecordCount(), static_cast<unsigned int>(expected));
    if (c.fault == WriteFault::FileSizeLimit) {
        EXPECT_EQ(FirstWordsIn(RecordFile()), Counting(Whole)) << "the records the file holds whole";
    }
    EXPECT_EQ(method.FirstWords(), Counting(expected + 1)) << "the recording stops at the record cut short";
    EXPECT_TRUE(output.ring->IsIdle()) << "an element was not given back";

    const std::string reason =
        c.fault == WriteFault::FileSizeLimit ? "27 (File too large)" : "28 (No space left on device)";
    std::vector<std::string> errors;
    for (const HostReport& report : ReportsAt(2)) errors.push_back(report.message);
    EXPECT_THAT(errors,
                ElementsAre(Prefix() + "Failed to write record file " + RecordFile() + ": " + reason));
    std::vector<std::string> warnings;
    for (const HostReport& report : ReportsAt(1))
        if (report.message.find("rec.cam.out") != std::string::npos) warnings.push_back(report.message);
    if (c.threaded) {
        EXPECT_THAT(warnings, IsEmpty());
    } else {
        EXPECT_THAT(warnings, ElementsAre("Component rec.cam.out (sequential) died due to an error."));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RecordFileWriteFailure,
    ::testing::Values(WriteFailure{"FileSizeLimit", WriteFault::FileSizeLimit, false, false},
                      WriteFailure{"FileSizeLimitThreaded", WriteFault::FileSizeLimit, true, false},
                      WriteFailure{"FileSizeLimitCopies", WriteFault::FileSizeLimit, false, true},
                      WriteFailure{"FileSizeLimitCopiesThreaded", WriteFault::FileSizeLimit, true, true},
                      WriteFailure{"FullDevice", WriteFault::FullDevice, false, false},
                      WriteFailure{"FullDeviceThreaded", WriteFault::FullDevice, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A writer's write cut a record short: nothing it is given later reaches the file, not even
// when the file could take it again (the space freed, the limit lifted), and what the
// failed write left in the buffer does not follow at the close.
TEST_F(RecordFileFailures, AFileCutShortTakesNothingMore) {
    TARNOutputImplementation& output = MakeSource("cam");
    auto definition = TestMethodDefinition();
    auto& method = Make<TestRecordMethod>(definition, MakeRecorder(), output);
    TARNRRMFileWriter writer;
    const std::string path = root + "/cut";
    ASSERT_TRUE(writer.Open(path.c_str(), &method, 0));
    TARNIOEltImplementation copy;
    copy.triggerState = TARNRecordReplayMethod::CopyBit;
    const std::string record(100, 'r');
    {
        FileSizeLimit limit(40);
        ASSERT_TRUE(limit.Set()) << "the file-size limit was refused";
        EXPECT_FALSE(writer.Write(record.data(), static_cast<int>(record.size()), &copy));
    }
    EXPECT_EQ(copy.triggerState, TARNRecordReplayMethod::CopyBit | TARNRecordReplayMethod::DroppableBit)
        << "the completion of a failed write runs all the same";
    EXPECT_FALSE(writer.Write("more", 4, nullptr));
    copy.triggerState = TARNRecordReplayMethod::CopyBit;
    EXPECT_FALSE(writer.Write(record.data(), static_cast<int>(record.size()), &copy));
    EXPECT_EQ(copy.triggerState, TARNRecordReplayMethod::CopyBit | TARNRecordReplayMethod::DroppableBit);
    EXPECT_FALSE(writer.Close()) << "the file lost data";
    EXPECT_EQ(std::filesystem::file_size(path), 40u);
    EXPECT_TRUE(ReportsAt(2).empty()) << "the method reports it, when its recording does";
}

// ---- Files that cannot be created -------------------------------------------------------

struct UncreatableFile {
    const char* name;
    // Makes the record file impossible to create; answers the record folder to set.
    std::string (*prepare)(const std::string& root, const std::string& file);
    // Root writes into a read-only folder: the birth then runs as a user without privileges.
    bool unprivileged;
    const char* reason;
};

void PrintTo(const UncreatableFile& c, std::ostream* out) {
    *out << c.name;
}

class RecordFileNotCreated : public RecordFileFailures,
                             public ::testing::WithParamInterface<UncreatableFile> {};

// One report naming the file and the system's reason, the warning that the method died, and
// no recording into nothing afterwards.
TEST_P(RecordFileNotCreated, IsReportedOnceAndStopsTheRecording) {
    const UncreatableFile& c = GetParam();
    TARNOutputImplementation& output = MakeSource("cam");
    TestRecorder& recorder = MakeRecorder();
    const std::string folder = c.prepare(root, "rec_tarnhost_cam_out.trec");
    recorder.recordPath->Set(folder.c_str());
    const std::string file = folder + "/rec_tarnhost_cam_out.trec";
    auto definition = TestMethodDefinition();
    auto& method = Make<TestRecordMethod>(definition, recorder, output);
    if (c.unprivileged) {
        WithoutFilePrivileges unprivileged;
        ASSERT_TRUE(unprivileged.Holds()) << "this thread's file accesses kept root's privileges";
        method.BirthRecordX();
    } else {
        method.BirthRecordX();
    }
    EXPECT_TRUE(method.State() & TARNModule::Dying);
    for (int i = 0; i < 3; ++i) Publish(output, i, Issue(i), Issue(i));
    EXPECT_THAT(method.FirstWords(), IsEmpty()) << "recorded into a file that does not exist";
    EXPECT_EQ(method.RecordCount(), 0u);
    method.DeathRecordX();

    std::vector<std::string> errors;
    for (const HostReport& report : ReportsAt(2)) errors.push_back(report.message);
    EXPECT_THAT(errors, ElementsAre(Prefix() + "Failed to create record file " + file + ": " + c.reason));
    std::vector<std::string> warnings;
    for (const HostReport& report : ReportsAt(1))
        if (report.message.find("rec.cam.out") != std::string::npos) warnings.push_back(report.message);
    EXPECT_THAT(warnings, ElementsAre("record/replay method rec.cam.out died due to an error."));
}

// A folder that lets a user list it but not write into it (root is made such a user for
// the birth, on its thread).
std::string ReadOnlyFolder(const std::string& root, const std::string&) {
    const std::string folder = root + "/read-only";
    std::filesystem::create_directory(folder);
    chmod(root.c_str(), 0755);
    chmod(folder.c_str(), 0555);
    return folder;
}

// The same, under a name that is no UTF-8 (written in Latin-1), which the open then tries
// again in the locale's encoding and whose conversion fails: the reason told is still the
// system's refusal of the path.
std::string Latin1ReadOnlyFolder(const std::string& root, const std::string&) {
    const std::string folder = root + "/lecture-seule-\xE9t\xE9";
    std::filesystem::create_directory(folder);
    chmod(root.c_str(), 0755);
    chmod(folder.c_str(), 0555);
    return folder;
}

std::string FolderInTheFilesPlace(const std::string& root, const std::string& file) {
    std::filesystem::create_directory(root + "/" + file);
    return root;
}

std::string LinkIntoAMissingFolder(const std::string& root, const std::string& file) {
    std::filesystem::create_symlink(root + "/missing/" + file, root + "/" + file);
    return root;
}

INSTANTIATE_TEST_SUITE_P(Causes, RecordFileNotCreated,
                         ::testing::Values(UncreatableFile{"ReadOnlyFolder", ReadOnlyFolder, true,
                                                           "13 (Permission denied)"},
                                           UncreatableFile{"Latin1ReadOnlyFolder", Latin1ReadOnlyFolder, true,
                                                           "13 (Permission denied)"},
                                           UncreatableFile{"FolderInTheFilesPlace", FolderInTheFilesPlace,
                                                           false, "21 (Is a directory)"},
                                           UncreatableFile{"LinkIntoAMissingFolder", LinkIntoAMissingFolder,
                                                           false, "2 (No such file or directory)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A method that opens its file with its first record: the failure stops the recording there,
// with the same one report.
TEST_F(RecordFileFailures, AFileOpenedWithTheFirstRecordStopsTheRecordingWhenItCannotBeCreated) {
    struct OpeningLate : TestRecordMethod {
        using TestRecordMethod::TestRecordMethod;
        void BirthRecord() override {}
        void RecordIOElt(TARNIOElt& element) override {
            if (!writer.IsOpen()) writer.Open((std::string(FilePath()) + ".trec").c_str(), this, 0);
            TestRecordMethod::RecordIOElt(element);
        }
    };
    TARNOutputImplementation& output = MakeSource("cam");
    std::filesystem::create_directory(RecordFile());
    auto definition = TestMethodDefinition();
    auto& method = Make<OpeningLate>(definition, MakeRecorder(), output);
    method.BirthRecordX();
    ASSERT_FALSE(method.State() & TARNModule::Dying);
    for (int i = 0; i < 3; ++i) Publish(output, i, Issue(i), Issue(i));
    EXPECT_THAT(method.FirstWords(), ElementsAre(0)) << "recorded on after the file could not be created";
    EXPECT_EQ(method.RecordCount(), 0u);
    EXPECT_TRUE(output.ring->IsIdle());
    method.DeathRecordX();
    std::vector<std::string> errors;
    for (const HostReport& report : ReportsAt(2)) errors.push_back(report.message);
    EXPECT_THAT(errors, ElementsAre(Prefix() + "Failed to create record file " + RecordFile() +
                                    ": 21 (Is a directory)"));
    std::vector<std::string> warnings;
    for (const HostReport& report : ReportsAt(1))
        if (report.message.find("rec.cam.out") != std::string::npos) warnings.push_back(report.message);
    EXPECT_THAT(warnings, ElementsAre("Component rec.cam.out (sequential) died due to an error."));
}

// A method that tries a file and, failing, another, records into the other: the failure it
// got past stops nothing and is not reported.
TEST_F(RecordFileFailures, AFileOpenedInsteadWithdrawsTheFailure) {
    struct FallingBack : TestRecordMethod {
        using TestRecordMethod::TestRecordMethod;
        void BirthRecord() override {
            const std::string base = FilePath();
            if (!writer.Open((base + "/unreachable.trec").c_str(), this, 0))
                writer.Open((base + ".trec").c_str(), this, 0);
        }
    };
    TARNOutputImplementation& output = MakeSource("cam");
    auto definition = TestMethodDefinition();
    auto& method = Make<FallingBack>(definition, MakeRecorder(), output);
    method.BirthRecordX();
    for (int i = 0; i < 3; ++i) Publish(output, i, Issue(i), Issue(i));
    method.DeathRecordX();
    EXPECT_EQ(method.RecordCount(), 3u);
    EXPECT_THAT(FirstWordsIn(RecordFile()), ElementsAre(0, 1, 2));
    EXPECT_TRUE(ReportsAt(2).empty());
}

// A copy destination whose file takes nothing counts none of the records copied into it,
// and its death reports the failure.
TEST_F(RecordFileFailures, ACopyIntoAFileThatTakesNothingCountsNothing) {
    TARNOutputImplementation& output = MakeSource("cam");
    TestRecorder& rec = MakeRecorder();
    std::filesystem::create_symlink("/dev/full", RecordFile());
    auto definition = TestMethodDefinition();
    auto& destination = Make<TestRecordMethod>(definition, rec, output, true);
    destination.BirthRecordX();
    auto& source = Make<TestReplayMethod>(definition, output, true);
    source.copyDestination = &destination;
    rec.copyEvent.Set();
    source.records.push_back(VectorRecord(42));
    TARNReplayAsyncCommData record;
    record.recordNumber = 0;
    TARNTypeInfo type(TARNTypeInfo::Integer32);
    source.CopyX(record, type);
    EXPECT_THAT(destination.FirstWords(), ElementsAre(42));
    EXPECT_EQ(destination.RecordCount(), 0u);
    destination.DeathRecordX();
    std::vector<std::string> errors;
    for (const HostReport& report : ReportsAt(2)) errors.push_back(report.message);
    EXPECT_THAT(errors, ElementsAre(Prefix() + "Failed to write record file " + RecordFile() +
                                    ": 28 (No space left on device)"));
}

}  // namespace
