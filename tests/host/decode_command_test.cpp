// The decode run of tarnhost in process, with a stand-in for the decoder: the capture
// source sends every frame of a capture with its timestamp, sized for the largest frame and
// never past a truncated one; the image sink writes each image as PNG and raw bytes with its
// line; the summary counts what was read, published and dropped; a setting the decoder
// does not take ends the run in one line before anything is written.
#include "decode_command.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture_source.hpp"
#include "dataflow/output_implementation.hpp"
#include "decode_summary.hpp"
#include "host_graph.hpp"
#include "host_kernel.hpp"
#include "image_sink.hpp"
#include "support/await_condition.hpp"
#include "support/capture_writer.hpp"
#include "support/temp_folder_fixture.hpp"
#include "support/without_file_privileges.hpp"
#include "tarn/dataflow/component.hpp"
#include "tarn/dataflow/io_element.hpp"
#include "tarn/dataflow/property.hpp"
#include "tarn/dataflow/reader_type.hpp"
#include "tarn/engine/type_filter.hpp"
#include "tarn/runtime/ipl_image.hpp"

namespace {

// Stands in for the decoder: each frame's element buffer, whole, becomes one row of an
// 8-bit grey image, so that the image's bytes show what the source sent: the frame, then
// zeros up to the element's buffer size. With "drop_odd" the odd frames are read and not
// published; with "skip_first_frames", as the real decoder, the first 10 of a run. "pattern",
// "gain" and "exposure" are there to be set; "gain" takes 1 to 16 and keeps its value
// otherwise, with a warning above 16 and silently below 1. "window", declared in Dynamic(), goes silently
// when set above 100: Dynamic() no longer declares it. `holding`, set before the graph starts, is
// called on its thread with the number of each frame it takes in a run (from 0), before it
// publishes or drops anything of it: a test holds the decoder there; answering false makes the
// decoder fail there with an error, holding the frame.
class FrameToImage : public TARNComponent {
  public:
    FrameToImage(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    using TARNComponent::Set;
    void Set(TARNProperty& property, long value) override {
        if (property.ShortName() == "gain" && value > 16) return Report("gain takes 1 to 16", 1, 0);
        if (property.ShortName() == "gain" && value < 1) return;
        if (property.ShortName() == "window") m_window = value;
        TARNComponent::Set(property, value);
    }
    void Dynamic() override {
        static TARNPropertyDefinition window{"window", new TARNPropertyValue(10L)};
        if (m_window <= 100) NewProperty(window, nullptr);
    }
    void Birth() override { m_frames = 0; }
    void Core() override {
        TARNIOElt* in = StartReading(Input("raw_image"));
        if (in == nullptr) return;
        bool dropOdd = false;
        bool skipFirst = false;
        GetProperty("drop_odd", dropOdd);
        GetProperty("skip_first_frames", skipFirst);
        const long frame = m_frames++;
        if (holding && !holding(frame)) Error("the test stops the decoder here", 1, 0);
        if ((skipFirst && frame < 10) || (dropOdd && frame % 2 == 1)) return;
        auto& output = static_cast<TARNOutputImplementation&>(Output("ipl_image"));
        if (output.buffers.ElementCount() == 0)
            output.AllocOutputBufferIplImage(TARN::IplImageModel(in->BufferSize(), 1, "GRAY", 0, 8, 4),
                                             false);
        TARNIOElt* out = StartWriting(output, in->Timestamp());
        if (out == nullptr) return;
        std::memcpy(out->IplImage()->imageData, in->Stream8(), static_cast<size_t>(in->BufferSize()));
        StopWriting(out);
    }

    std::function<bool(long frame)> holding;

  private:
    long m_frames = 0;
    long m_window = 10;
};

TARNModuleBase* makeFrameToImage(const char* name, TARNComponentDefinition& definition) {
    return new FrameToImage(name, definition);
}

TARNInputDefinition standInInputs[] = {
    {"raw_image", nullptr, &TARN::FilterStream8, 0, 1}, {}};
TARNOutputDefinition standInOutputs[] = {{"ipl_image", 0, TARNTypeInfo(TARNTypeInfo::IplImage), 0, 16, 1, 1},
                                         {}};
TARNPropertyDefinition standInProperties[] = {{"drop_odd", new TARNPropertyValue(false)},
                                              {"skip_first_frames", new TARNPropertyValue(false)},
                                              {"pattern", new TARNPropertyValue("plain|inverted", 0)},
                                              {"gain", new TARNPropertyValue(1L)},
                                              {"exposure", new TARNPropertyValue(1.0)},
                                              {}};
TARNComponentDefinition standInModel = [] {
    TARNComponentDefinition d{};
    d.name = "frame_to_image";
    d.version = "1.0";
    d.factory = makeFrameToImage;
    d.nbInputs = TARNComponentDefinition::NotCounted;
    d.inputs = standInInputs;
    d.nbOutputs = TARNComponentDefinition::NotCounted;
    d.outputs = standInOutputs;
    d.nbProperties = TARNComponentDefinition::NotCounted;
    d.properties = standInProperties;
    d.priority = 128;
    d.threadingModels = TARNComponentDefinition::Threaded;
    d.threaded = true;
    return d;
}();

using Bytes = std::vector<uint8_t>;

// A frame of `count` bytes: its byte count in the first word, then bytes from `seed` on.
Bytes Frame(uint32_t count, uint8_t seed) {
    Bytes frame(count);
    for (uint32_t i = 0; i < count; ++i) frame[i] = static_cast<uint8_t>(seed + i);
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<uint8_t>(count >> (8 * i));
    return frame;
}

class DecodeRunTest : public TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        ASSERT_TRUE(kernel.AddModel(standInModel));
        options.capture = Path("capture.bin");
        options.pngFolder = Path("png");
        options.rawFolder = Path("raw");
    }
    void WriteCapture(const std::vector<Bytes>& frames, const Bytes& tail = {}) {
        std::vector<Bytes> all = frames;
        if (!tail.empty()) all.push_back(tail);
        capture::WriteCapture(options.capture, all);
    }
    // The command on a thread of its own: one that never ends (a component waiting for
    // good) fails the test at the deadline, and its components are then told to die, which
    // ends every wait of theirs and so the command. `interrupted` and `beforeStart` as for
    // RunDecode.
    int Run(const std::function<int()>& interrupted = {},
            const std::function<void(HostGraph&)>& beforeStart = {}) {
        std::atomic<bool> finished{false};
        int status = -1;
        std::thread running([&] {
            status = RunDecode(kernel, options, "", "frame_to_image", out, err, interrupted, beforeStart);
            finished = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!finished && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!finished) {
            ADD_FAILURE() << "the decode did not end within 20 s";
            for (const std::string& name : kernel.Components().Names())
                if (TARNComponent* component = kernel.FindComponent(name.c_str())) component->Die();
        }
        running.join();
        return status;
    }
    // For the next case of a table: nothing printed, no image folder.
    void StartAfresh() {
        out.str("");
        err.str("");
        std::filesystem::remove_all(Path("raw"));
        std::filesystem::remove_all(Path("png"));
    }
    std::string Raw(long index) const { return Content("raw/" + ImageName(index, ".raw")); }
    static std::string ImageName(long index, const char* extension) {
        char name[16];
        std::snprintf(name, sizeof name, "%06ld", index);
        return name + std::string(extension);
    }
    // The frame as the decoder gets it: padded with zeros to `size` bytes.
    static std::string Padded(const Bytes& frame, size_t size) {
        std::string bytes(frame.begin(), frame.end());
        bytes.resize(size, '\0');
        return bytes;
    }
    size_t FilesIn(const std::string& folder) const {
        std::error_code code;
        if (!std::filesystem::exists(Path(folder), code)) return 0;
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(Path(folder)), {}));
    }

    HostKernel kernel;
    DecodeOptions options;
    std::ostringstream out;
    std::ostringstream err;
};

// Frames of different sizes all arrive, in order, with timestamps at 30 frames a second,
// each in a buffer of the largest frame's size whose rest is zero (not an older frame's
// bytes); each image is written as PNG and as raw bytes, with its line.
TEST_F(DecodeRunTest, EveryFrameBecomesAnImageWithItsFilesAndLine) {
    // More frames than the source's ring has elements, the later ones smaller than any
    // before: each reuses an element that held a larger frame.
    const std::vector<Bytes> frames = {Frame(300, 1), Frame(100, 2), Frame(200, 3),
                                       Frame(250, 4), Frame(90, 5),  Frame(80, 6)};
    WriteCapture(frames);
    ASSERT_EQ(Run(), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    for (long i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Raw(i), Padded(frames[i], 300));
        EXPECT_EQ(Content("png/" + ImageName(i, ".png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
    }
    EXPECT_EQ(FilesIn("raw"), 6u);
    EXPECT_EQ(FilesIn("png"), 6u);
    const std::string text = out.str();
    EXPECT_NE(text.find("image 0: 300x1 depth 8 channels 1 timestamp 33333\n"
                        "image 1: 300x1 depth 8 channels 1 timestamp 66667\n"
                        "image 2: 300x1 depth 8 channels 1 timestamp 100000\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("frames read: 6\nimages written: 6\nframes dropped: 0\nms per frame: "),
              std::string::npos)
        << text;
}

// What the decoder reads and does not publish counts as dropped; the images are numbered in
// published order.
TEST_F(DecodeRunTest, FramesTheDecoderDropsAreCountedAndLeaveNoGapInTheNames) {
    std::vector<Bytes> frames;
    for (uint8_t i = 0; i < 5; ++i) frames.push_back(Frame(80, i));
    WriteCapture(frames);
    options.settings = {{"drop_odd", "true"}};
    ASSERT_EQ(Run(), 0) << err.str();
    EXPECT_EQ(FilesIn("raw"), 3u);
    for (long i = 0; i < 3; ++i) EXPECT_EQ(Raw(i), Padded(frames[2 * i], 80)) << i;
    EXPECT_NE(out.str().find("frames read: 5\nimages written: 3\nframes dropped: 2\n"), std::string::npos)
        << out.str();
}

// A last frame the file cuts short is reported with its place and skipped; the frames
// before it are decoded. A byte count below the header is no cut: the frames behind it
// would be lost, so the run fails and says how many bytes are left unread. --limit stops
// before the rest of the file is looked at.
TEST_F(DecodeRunTest, ABrokenFrameEndsTheReadingAndOnlyACutLastOneIsForgiven) {
    struct Case {
        const char* name;
        std::vector<Bytes> after;  // the frames after the first two
        long limit;
        long read;
        std::string report;  // empty: none
        int status;
        std::string line;  // the one line on the error stream, with status 1
    };
    Bytes truncated = Frame(500, 9);
    truncated.resize(50);
    Bytes malformed = Frame(70, 9);
    malformed[0] = 10;
    const std::string cut =
        "frame 2 at byte 200 is truncated: it announces 500 bytes, the file holds 50; it is skipped\n";
    const std::string lost =
        "frame 2 at byte 200 is malformed: its byte count 10 is below the 64-byte header; the 170 bytes from "
        "there on are left unread";
    const Case cases[] = {
        {"truncated", {truncated}, 0, 2, "warning: component capture: " + cut, 0, ""},
        // Said once, as the run's last line, not also as a report when it happened.
        {"malformed, frames behind it", {malformed, Frame(100, 3)}, 0, 2, "", 1, "tarnhost: " + lost + "\n"},
        {"limited before it", {truncated}, 1, 1, "", 0, ""},
        {"limited to more than there is", {truncated}, 5, 2, "warning: component capture: " + cut, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh();
        std::vector<Bytes> frames = {Frame(100, 1), Frame(100, 2)};
        frames.insert(frames.end(), c.after.begin(), c.after.end());
        WriteCapture(frames);
        options.limit = c.limit;
        ASSERT_EQ(Run(), c.status) << err.str();
        EXPECT_EQ(FilesIn("raw"), static_cast<size_t>(c.read));
        const std::string text = out.str() + err.str();
        EXPECT_EQ(text.find("frame 2 at") == std::string::npos, c.report.empty() && c.line.empty()) << text;
        if (!c.report.empty()) {
            EXPECT_NE(text.find(c.report), std::string::npos) << text;
        }
        EXPECT_NE(text.find("frames read: " + std::to_string(c.read) + "\n"), std::string::npos) << text;
        if (c.status != 0) {
            EXPECT_EQ(err.str(), c.line);
        } else {
            EXPECT_EQ(err.str().find("tarnhost: "), std::string::npos) << err.str();
        }
    }
}

// An empty file, or one whose first frame cannot be taken, holds no frame: one line and
// status 1 before anything runs.
TEST_F(DecodeRunTest, ACaptureWithoutAFrameIsAnErrorBeforeAnythingRuns) {
    struct Case {
        const char* name;
        std::string content;
        std::string line;
    };
    const Case cases[] = {
        {"empty", "", "the file is empty"},
        {"text", "hello, I am no capture\n",
         "frame 0 at byte 0 is truncated: it announces 1819043176 bytes, the file holds 23"},
        {"malformed", std::string("\x10\0\0\0", 4) + std::string(60, 'x'),
         "frame 0 at byte 0 is malformed: its byte count 16 is below the 64-byte header; the 64 bytes from "
         "there "
         "on are left unread"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        err.str("");
        MakeFile("capture.bin", c.content);
        EXPECT_EQ(Run(), 1);
        EXPECT_EQ(err.str(), "tarnhost: capture " + options.capture + " holds no frame: " + c.line + "\n");
        EXPECT_EQ(out.str(), "");
        EXPECT_FALSE(std::filesystem::exists(Path("raw")));
    }
}

// The summary says which frames gave no image and why: those the decoder skips at the start
// of a run, those it dropped; a run that gives no image at all is an error.
TEST_F(DecodeRunTest, TheSummarySaysWhichFramesGaveNoImageAndWhy) {
    struct Case {
        const char* name;
        int frames;
        bool dropOdd;
        int status;
        std::string reasons;  // the lines after the counts
    };
    const std::string skipped =
        " skipped: the decoder skips the first 10 frames handed to it in a run (--set "
        "skip_first_frames=false keeps "
        "them)\n";
    const Case cases[] = {
        {"ten frames", 10, false, 1, "frames 0-9" + skipped},
        {"one frame", 1, false, 1, "frame 0" + skipped},
        {"fifteen frames", 15, false, 0, "frames 0-9" + skipped},
        {"fifteen frames, odd ones dropped", 15, true, 0,
         "frames 0-9" + skipped + "frames 11, 13 dropped by the decoder: its reports say why\n"},
    };
    options.rawFolder.clear();
    options.pngFolder.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out.str("");
        err.str("");
        std::vector<Bytes> frames;
        for (int i = 0; i < c.frames; ++i) frames.push_back(Frame(80, static_cast<uint8_t>(i)));
        WriteCapture(frames);
        options.settings = {{"skip_first_frames", "true"}, {"drop_odd", c.dropOdd ? "true" : "false"}};
        EXPECT_EQ(Run(), c.status) << err.str();
        const std::string text = out.str();
        const size_t counts = text.find("ms per frame: ");
        ASSERT_NE(counts, std::string::npos) << text;
        EXPECT_EQ(text.substr(text.find('\n', counts) + 1), c.reasons);
        EXPECT_EQ(err.str(), c.status == 0
                                 ? ""
                                 : "tarnhost: no image came out of the " + std::to_string(c.frames) +
                                       (c.frames == 1 ? " frame read\n" : " frames read\n"));
    }
}

// A run that stops with frames on their way names each frame by where it was when the rings
// were read: the summary reads them while the components' threads go on. Each row holds the
// decoder at a frame, and the source at a step of a later one, until the run stops, so that the
// rings are read at that moment every time, however the threads are scheduled:
//   - the source has read a frame into an element and not published it yet: the element still
//     shows what the decoder did with the frame it held before, and the new frame is unread;
//   - the source has taken back, for a later frame, an element whose frame nobody read: that
//     frame was written over (the ring counts the overflow);
//   - the decoder went past frames it dropped: those are its drops, and only the frame it holds
//     was not through.
TEST_F(DecodeRunTest, ARunStoppedWithFramesOnTheirWayNamesEachByWhereItWas) {
    using Step = CaptureSource::Step;
    struct Case {
        const char* name;
        int frames;  // in the capture
        std::vector<std::pair<std::string, std::string>> settings;
        long decoderAt;     // the frame the decoder holds when the run stops
        bool decoderFails;  // it stops there with an error, else SIGINT stops the run
        long sourceAt;      // the frame the source is held at until the run stops (-1: none)
        Step sourceStep;
        long framesRead;
        long written;         // the images written before the stop: frames before the decoder's
        std::string counts;   // the lines after "images written: N"
        std::string reasons;  // the lines after the counts
    };
    const Case cases[] = {
        {"the run stops while the source publishes into an element the decoder read",
         8,
         {},
         4,
         false,
         5,
         Step::ReadIn,
         6,
         4,
         "frames dropped: 0\nframes not written, the run stopped first: 2\n",
         "frames 4-5 not written: the run stopped first\n"},
        {"the decoder stops while the source publishes into an element it read",
         8,
         {},
         4,
         true,
         5,
         Step::ReadIn,
         6,
         4,
         "frames dropped: 0\nframes not written, the decoder stopped first: 2\n",
         "frame 4 not written: the decoder stopped while it held it (its reports say why)\nframe 5 not "
         "written: the decoder had stopped at frame 4\n"},
        // A FifoReader lets the source go on: frame 5 takes back the element of frame 2, which the
        // decoder, holding frame 1, never took.
        {"the run stops while the source takes back an element whose frame nobody read",
         8,
         {{"raw_image.readerType", "0"}},
         1,
         false,
         5,
         Step::ElementTaken,
         6,
         1,
         "frames passed over by the decoder's input: 1\nframes dropped: 0\nframes not written, the run "
         "stopped first: 4\n",
         "frame 2 passed over by the decoder's input: the source wrote over it on its ring before the input "
         "took it; the ring of capture.frames counted 1 overflow (raw_image.readerType=0, a FifoReader, lets "
         "the source go on)\nframes 1, 3-5 not written: the run stopped first\n"},
        {"the run stops after the decoder went past frames it dropped",
         5,
         {{"drop_odd", "true"}},
         4,
         false,
         -1,
         Step::ReadIn,
         5,
         2,
         "frames dropped: 2\nframes not written, the run stopped first: 1\n",
         "frames 1, 3 dropped by the decoder: its reports say why\nframe 4 not written: the run stopped "
         "first\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh();
        std::vector<Bytes> frames;
        for (int i = 0; i < c.frames; ++i) frames.push_back(Frame(80, static_cast<uint8_t>(i)));
        WriteCapture(frames);
        options.settings = c.settings;

        CaptureSource* capture = nullptr;
        FrameToImage* decoder = nullptr;
        ImageSink* images = nullptr;
        std::atomic<bool> decoderHeld{false};
        std::atomic<bool> sourceHeld{c.sourceAt < 0};
        // Every component where the row holds it, and every image before the decoder's written.
        auto ready = [&] {
            return decoderHeld.load() && sourceHeld.load() && images->received.load() == c.written;
        };
        // Holds `component`'s thread until `until`, or until it is told to die (the run
        // stopped, or Run's deadline passed).
        auto hold = [](const TARNComponent* component, const std::function<bool()>& until) {
            return AwaitCondition([&] { return until() || (component->State() & TARNModule::Dying) != 0; }) &&
                   until();
        };
        const auto never = [] { return false; };
        auto beforeStart = [&](HostGraph& graph) {
            capture = graph.Component<CaptureSource>("capture");
            decoder = graph.Component<FrameToImage>("decoder");
            images = graph.Component<ImageSink>("images");
            capture->stepping = [&](long frame, Step step) {
                // No frame after the decoder's is published before the decoder holds its own:
                // the frames a reader that lets the source go on loses are then the same every
                // time.
                if (frame == c.decoderAt + 1 && step == Step::ReadIn) {
                    EXPECT_TRUE(hold(capture, [&] { return decoderHeld.load(); }))
                        << "the decoder never took frame " << c.decoderAt;
                }
                if (frame != c.sourceAt || step != c.sourceStep) return;
                sourceHeld = true;
                hold(capture, never);
            };
            decoder->holding = [&](long frame) {
                if (frame != c.decoderAt) return true;
                decoderHeld = true;
                if (!c.decoderFails) {
                    hold(decoder, never);
                    return true;
                }
                EXPECT_TRUE(hold(decoder, ready)) << "the run never came where the row stops it";
                return false;
            };
        };
        auto interrupted = [&] { return !c.decoderFails && ready() ? SIGINT : 0; };
        const int status = Run(interrupted, beforeStart);

        EXPECT_EQ(status, c.decoderFails ? 1 : 128 + SIGINT) << err.str();
        const std::string lastLine =
            c.decoderFails ? "tarnhost: the decoder stopped before the capture was decoded\n"
                           : "tarnhost: stopped by SIGINT: the images written so far are whole; "
                             "nothing more was read\n";
        EXPECT_TRUE(err.str().ends_with(lastLine)) << err.str();
        const std::string text = out.str();
        const std::string start = "frames read: " + std::to_string(c.framesRead) +
                                  "\nimages written: " + std::to_string(c.written) + "\n" + c.counts +
                                  "ms per frame: ";
        const size_t counts = text.find(start);
        if (counts == std::string::npos) {
            ADD_FAILURE() << "the counts are not:\n" << start << "\nin:\n" << text;
            continue;
        }
        EXPECT_EQ(text.substr(text.find('\n', counts + start.size()) + 1), c.reasons);
    }
}

// Each frame read that gave no image is named once, with what became of it: a run that
// stopped at a failed write says which frame failed and which ones were decoded and left,
// never that the decoder dropped them; frames the decoder went past without an image are
// its drops. The counts above the lines say the same, frame for frame.
TEST(DecodeSummaryTest, EachFrameWithoutAnImageIsNamedWithItsTrueReason) {
    using Image = DecodeOutcome::Image;
    // Frame images from a text, one letter per frame: W written, F write failed, L left,
    // - none.
    auto images = [](const std::string& letters) {
        std::vector<Image> frames;
        for (const char letter : letters)
            frames.push_back(letter == 'W'   ? Image::Written
                             : letter == 'F' ? Image::NotWritten
                             : letter == 'L' ? Image::Left
                                             : Image::None);
        return frames;
    };
    struct Case {
        const char* name;
        std::string frames;
        long skipped;
        bool stoppedEarly;
        std::string counts;   // the lines after "images written: N"
        std::string reasons;  // the lines after the counts
        long untracked = 0;   // images taken that name no frame read
        // Frames whose images were on their way to the sink when the run stopped.
        std::vector<long> inFlight = {};
    };
    const std::string failed = " decoded, not written: the write failed\n";
    const std::string left = " decoded, not written: the run stopped at a failed write\n";
    const Case cases[] = {
        // The sink left every later image at once, and the run drained to its end.
        {"the disk fills after 12 images", "WWWWWWWWWWWWFLLLLLLLLLLLLLLLLL", 0, false,
         "frames dropped: 0\nframes decoded, not written: 18\n", "frame 12" + failed + "frames 13-29" + left},
        // Frame 5 was the decoder's when the run stopped, the images of the others on their way.
        {"the first image is past the file-size limit",
         "F-----",
         0,
         true,
         "frames dropped: 0\nframes decoded, not written: 1\nframes not written, the run stopped first: 5\n",
         "frame 0" + failed + "frames 1-5 not written: the run stopped first\n",
         0,
         {1, 2, 3, 4}},
        // The decoder went on past frames 1-3 and published nothing of them: it dropped them.
        {"dropped before the run stopped", "W---W-", 0, true,
         "frames dropped: 3\nframes not written, the run stopped first: 1\n",
         "frames 1-3 dropped by the decoder: its reports say why\nframe 5 not written: the run stopped "
         "first\n"},
        {"skipped, dropped, failed, left and not reached",
         "----------W-WFL--",
         10,
         true,
         "frames skipped: 10\nframes dropped: 1\nframes decoded, not written: 2\nframes not written, the run "
         "stopped first: 2\n",
         "frames 0-9 skipped: the decoder skips the first 10 frames handed to it in a run (--set "
         "skip_first_frames=false "
         "keeps "
         "them)\nframe 11 dropped by the decoder: its reports say why\nframe 13" +
             failed + "frame 14" + left + "frames 15-16 not written: the run stopped first\n",
         0,
         {15}},
        // Frame 4 was the decoder's when the run stopped; it had gone past frame 3, the last
        // before it, without an image: that one it dropped.
        {"dropped after the last image, before the frame the decoder was at", "W-W--", 0, true,
         "frames dropped: 2\nframes not written, the run stopped first: 1\n",
         "frames 1, 3 dropped by the decoder: its reports say why\nframe 4 not written: the run stopped "
         "first\n"},
        {"a whole run that dropped its last frames", "WW--", 0, false, "frames dropped: 2\n",
         "frames 2-3 dropped by the decoder: its reports say why\n"},
        {"every frame written", "WWW", 0, false, "frames dropped: 0\n", ""},
        // Images that name no frame read: which frame gave none, and why, cannot be told.
        {"a decoder whose images name no frame", "W-F--", 0, false,
         "frames decoded, not written: 2\nframes without an image: 1\n", "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeOutcome outcome;
        outcome.framesRead = static_cast<long>(c.frames.size());
        outcome.frameImages = images(c.frames);
        outcome.written = std::count(c.frames.begin(), c.frames.end(), 'W') + c.untracked / 2;
        outcome.imagesTaken =
            outcome.framesRead - std::count(c.frames.begin(), c.frames.end(), '-') + c.untracked;
        outcome.skippedAtStart = c.skipped;
        outcome.stoppedEarly = c.stoppedEarly;
        outcome.imagesInFlight = c.inFlight;
        const std::string text = DecodeSummary(outcome);
        const size_t published = text.find("images written: ");
        const size_t counts = text.find("ms per frame: ");
        ASSERT_NE(published, std::string::npos) << text;
        ASSERT_NE(counts, std::string::npos) << text;
        const size_t afterPublished = text.find('\n', published) + 1;
        EXPECT_EQ(text.substr(afterPublished, counts - afterPublished), c.counts);
        EXPECT_EQ(text.substr(text.find('\n', counts) + 1), c.reasons);
    }
}

// A frame that never reached the decoder is named with what passed it over, never as the
// decoder's drop: the source's ring overwritten (with the ring's count), the input's reader
// kind or its subsampling; an image the decoder's output passed over is named with that
// setting, apart from the images written. The decoder skips the first frames handed to it,
// not the first read.
TEST(DecodeSummaryTest, EachFramePassedOverIsNamedWithWhatPassedItOver) {
    using Image = DecodeOutcome::Image;
    using Input = DecodeOutcome::Input;
    struct Case {
        const char* name;
        std::string frames;  // W written, - no image, one letter per frame
        std::string inputs;  // . handed on, P handed on and its image passed over by the output,
                             // O overwritten, K jumped by the reader kind, S subsampling, U unread;
                             // one letter per frame
        int readerType;
        int inputSubsampling;
        int outputSubsampling;
        long skipped;
        bool stoppedEarly;
        std::string counts;   // the lines after "images written: N"
        std::string reasons;  // the lines after the counts
        bool decoderStopped = false;
    };
    const std::string byInput = " passed over by the decoder's input: ";
    const Case cases[] = {
        {"lapped by the source", "W----W", ".OOOO.", FifoReader, 1, 1, 0, false,
         "frames passed over by the decoder's input: 4\nframes dropped: 0\n",
         "frames 1-4" + byInput +
             "the source wrote over them on its ring before the input took them; the ring of capture.frames "
             "counted 4 overflows (raw_image.readerType=0, a FifoReader, lets the source go on)\n"},
        {"jumped and lapped", "W---W", ".OKK.", LastOrNextReader, 1, 1, 0, false,
         "frames passed over by the decoder's input: 3\nframes dropped: 0\n",
         "frame 1" + byInput +
             "the source wrote over it on its ring before the input took it; the ring of capture.frames "
             "counted 1 overflow (raw_image.readerType=2, a LastOrNextReader, lets the source go on)\nframes "
             "2-3" +
             byInput + "its reader jumped to newer frames (raw_image.readerType=2, a LastOrNextReader)\n"},
        {"subsampled, the first handed on skipped", "---------------------W-W", "S.S.S.S.S.S.S.S.S.S.S.S.",
         NeverSkippingReader, 2, 1, 10, false,
         "frames skipped: 10\nframes passed over by the decoder's input: 12\nframes dropped: 0\n",
         "frames 1, 3, 5, 7, 9, 11, 13, 15, 17, 19 skipped: the decoder skips the first 10 frames handed to "
         "it in a run (--set skip_first_frames=false keeps them)\nframes 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, "
         "20, 22" +
             byInput + "it hands on one frame in 2 (raw_image.subsampling=2)\n"},
        {"images passed over by the output", "-W-W", "P.P.", NeverSkippingReader, 1, 2, 0, false,
         "frames dropped: 0\nimages passed over by the decoder's output: 2\n",
         "frames 0, 2 decoded, the images passed over by the decoder's output: it publishes one image in 2 "
         "(ipl_image.subsampling=2)\n"},
        // The ring tells whose images it passed over: the rest the decoder dropped.
        {"dropped and passed over by the output", "-W---W", "P.P...", NeverSkippingReader, 1, 2, 0, false,
         "frames dropped: 2\nimages passed over by the decoder's output: 2\n",
         "frames 3-4 dropped by the decoder: its reports say why\nframes 0, 2 decoded, the images passed "
         "over by "
         "the decoder's output: it publishes one image in 2 (ipl_image.subsampling=2)\n"},
        // The image of the frame the decoder was at when the run stopped came through.
        {"passed over by the output as the run stopped", "W-W-", "...P", NeverSkippingReader, 1, 2, 0, true,
         "frames dropped: 1\nimages passed over by the decoder's output: 1\n",
         "frame 1 dropped by the decoder: its reports say why\nframe 3 decoded, the images passed over by "
         "the "
         "decoder's output: it publishes one image in 2 (ipl_image.subsampling=2)\n"},
        {"still on the ring when the run stopped", "WW--", "...U", FifoReader, 1, 1, 0, true,
         "frames dropped: 0\nframes not written, the run stopped first: 2\n",
         "frames 2-3 not written: the run stopped first\n"},
        // Lapped before the decoder stopped for its reader kind, after it for the stop; what it
        // was handed after its last image (the frame it was at, and those it kept for a later
        // frame to judge) and those it never reached are the stop's.
        {"the decoder stopped", "W-------", "..O.OOOU", FifoReader, 1, 1, 0, true,
         "frames passed over by the decoder's input: 1\nframes dropped: 0\nframes not written, the decoder "
         "stopped first: 6\n",
         "frame 2" + byInput +
             "the source wrote over it on its ring before the input took it; the ring of capture.frames "
             "counted 4 overflows (raw_image.readerType=0, a FifoReader, lets the source go on)\nframes 1, 3 "
             "not written: the decoder stopped while it held them (its reports say why)\nframes 4-6 not "
             "written: the decoder had stopped at frame 3, and the source wrote over them on its ring (a "
             "stopped component holds back no writer)\nframe 7 not written: the decoder had stopped at frame "
             "3\n",
         true},
        // A frame before an image the decoder published is through: dropped, not held.
        {"the decoder stopped after a drop", "-W--", "...U", FifoReader, 1, 1, 0, true,
         "frames dropped: 1\nframes not written, the decoder stopped first: 2\n",
         "frame 0 dropped by the decoder: its reports say why\nframe 2 not written: the decoder stopped "
         "while it held it (its reports say why)\nframe 3 not written: the decoder had stopped at frame 2\n",
         true},
        {"the decoder stopped before it took a frame", "---", "OOU", NeverSkippingReader, 1, 1, 0, true,
         "frames dropped: 0\nframes not written, the decoder stopped first: 3\n",
         "frames 0-1 not written: the decoder had stopped before it took a frame, and the source wrote over "
         "them on its ring (a stopped component holds back no writer); the ring of capture.frames counted 2 "
         "overflows\nframe 2 not written: the decoder had stopped before it took a frame\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeOutcome outcome;
        outcome.framesRead = static_cast<long>(c.frames.size());
        for (size_t i = 0; i < c.frames.size(); ++i) {
            outcome.frameImages.push_back(c.frames[i] == 'W' ? Image::Written : Image::None);
            const char input = c.inputs[i];
            if (input == 'P') outcome.imagesPassedOver.push_back(static_cast<long>(i));
            outcome.frameInputs.push_back(input == 'O'   ? Input::Lapped
                                          : input == 'K' ? Input::ReaderKind
                                          : input == 'S' ? Input::Subsampling
                                          : input == 'U' ? Input::Unread
                                                         : Input::HandedOn);
        }
        outcome.written = std::count(c.frames.begin(), c.frames.end(), 'W');
        outcome.imagesTaken = outcome.written;
        outcome.overflows = static_cast<unsigned long>(std::count(c.inputs.begin(), c.inputs.end(), 'O'));
        outcome.readerType = c.readerType;
        outcome.inputSubsampling = c.inputSubsampling;
        outcome.outputSubsampling = c.outputSubsampling;
        outcome.skippedAtStart = c.skipped;
        outcome.stoppedEarly = c.stoppedEarly;
        outcome.decoderStopped = c.decoderStopped;
        const std::string text = DecodeSummary(outcome);
        const std::string written = "images written: " + std::to_string(outcome.written) + "\n";
        const size_t counts = text.find("ms per frame: ");
        ASSERT_EQ(text.find("frames read: " + std::to_string(outcome.framesRead) + "\n" + written), 0u)
            << text;
        ASSERT_NE(counts, std::string::npos) << text;
        const size_t afterWritten = text.find(written) + written.size();
        EXPECT_EQ(text.substr(afterWritten, counts - afterWritten), c.counts);
        EXPECT_EQ(text.substr(text.find('\n', counts) + 1), c.reasons);
    }
}

// A folder the run may write into but not read (write and search permission, no read) is
// refused before the run: taken for an empty one, its images would be written over unasked.
// Root reads any folder, so the run's own thread, which makes the folders ready, accesses
// files as a user without privileges; the components' threads, which would write the images,
// keep their rights.
TEST_F(DecodeRunTest, AFolderTheRunMayWriteIntoButNotReadIsRefused) {
    WriteCapture({Frame(100, 1)});
    ASSERT_EQ(chmod(root.c_str(), 0711), 0) << "anyone may pass through the test's folder";
    std::filesystem::create_directory(Path("png"));
    MakeFile("png/000000.png", "the earlier run's");
    ASSERT_EQ(chmod(Path("png").c_str(), 0303), 0);
    options.rawFolder.clear();
    int status = -1;
    std::thread unprivileged([&] {
        const WithoutFilePrivileges nobody;
        EXPECT_TRUE(nobody.Holds()) << "this thread's file accesses kept root's privileges";
        status = RunDecode(kernel, options, "", "frame_to_image", out, err);
    });
    unprivileged.join();
    ASSERT_EQ(chmod(Path("png").c_str(), 0755), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.str(), "tarnhost: cannot read folder " + Path("png") + ": Permission denied\n");
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(Content("png/000000.png"), "the earlier run's");
}

// A property the decoder does not have, or a value it does not take, ends the run before it
// starts: one line saying what it takes, nothing on the standard output, no folder made.
TEST_F(DecodeRunTest, ASettingTheDecoderDoesNotTakeIsOneLineBeforeAnythingRuns) {
    struct Case {
        const char* property;
        const char* value;
        std::string line;
    };
    const Case cases[] = {
        {"nonexistent", "1", "tarnhost: the decoder (frame_to_image) has no property \"nonexistent\"\n"},
        {"drop_odd", "maybe", "tarnhost: the decoder refuses drop_odd=maybe: it takes true or false\n"},
        {"pattern", "sideways",
         "tarnhost: the decoder refuses pattern=sideways: it takes one of plain|inverted\n"},
        {"pattern", "2", "tarnhost: the decoder refuses pattern=2: it takes one of plain|inverted\n"},
        {"pattern", "-1", "tarnhost: the decoder refuses pattern=-1: it takes one of plain|inverted\n"},
        {"gain", "1.5", "tarnhost: the decoder refuses gain=1.5: it takes a whole number\n"},
        // A number too large for the property's type is one: refused with the range it takes.
        {"gain", "99999999999999999999",
         "tarnhost: the decoder refuses gain=99999999999999999999: it takes a whole number from "
         "-9223372036854775808 to 9223372036854775807\n"},
        {"exposure", "1e999",
         "tarnhost: the decoder refuses exposure=1e999: it takes a number of at most about 1.8e308 either "
         "way\n"},
        {"exposure", "fast", "tarnhost: the decoder refuses exposure=fast: it takes a number\n"},
        // Of the property's type, refused by the decoder's own setter, which keeps the value.
        {"gain", "17", "tarnhost: the decoder refuses gain=17: component decoder: gain takes 1 to 16\n"},
        {"gain", "0", "tarnhost: the decoder refuses gain=0: it keeps gain=1\n"},
        // The set removed the property it set.
        {"window", "101", "tarnhost: the decoder refuses window=101: it no longer has window\n"},
        // Taken by the setting, refused by the SDK, which reports it and puts the old value back.
        {"raw_image.readerType", "3",
         "tarnhost: the decoder refuses raw_image.readerType=3: Bad parameter: The input decoder.raw_image "
         "cannot "
         "be switched to SamplingReader or Wait4NextReader.\n"},
    };
    WriteCapture({Frame(100, 1)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property + std::string("=") + c.value);
        out.str("");
        err.str("");
        // A good setting before the refused one changes nothing.
        options.settings = {{"pattern", "inverted"}, {c.property, c.value}};
        EXPECT_EQ(Run(), 1);
        EXPECT_EQ(err.str(), c.line);
        EXPECT_EQ(out.str(), "");
        EXPECT_FALSE(std::filesystem::exists(Path("raw")));
        EXPECT_FALSE(std::filesystem::exists(Path("png")));
    }
}

// A value the decoder takes, spelt otherwise than it reads back (an enumeration's text form,
// a number in hexadecimal), is no refusal: the run goes on and decodes.
TEST_F(DecodeRunTest, ASettingTakenInAnotherSpellingRuns) {
    WriteCapture({Frame(100, 1)});
    options.settings = {{"pattern", "02|1|plain|inverted"}, {"gain", "0x10"}};
    EXPECT_EQ(Run(), 0) << err.str();
    EXPECT_EQ(FilesIn("raw"), 1u) << err.str();
}

}  // namespace
