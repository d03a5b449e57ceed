// The real tarnhost's summary against what its run gave, for the settings that pass frames or
// images over: every frame read is named once, with an image or with where it went; each
// count is the frames its lines name; the decoder is named for a frame only when it reported
// (it reports every frame it drops); the ring's overflows are the frames its line says the
// source wrote over; the images written are the files. One table, a row per setting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/capture_writer.hpp"
#include "support/tarnhost_decode_fixture.hpp"

namespace {

#ifdef PIXTRACT_CPU_PATH

constexpr long kFrames = 20;

// A summary read back: its counts by name, and its reason lines with the frames each names.
struct Summary {
    std::map<std::string, long> counts;
    struct Reason {
        std::set<long> frames;
        std::string why;  // the line after its frames
    };
    std::vector<Reason> reasons;

    // The frames of "0-4, 6, 8-9".
    static std::set<long> FramesOf(const std::string& ranges) {
        std::set<long> frames;
        std::istringstream parts(ranges);
        std::string part;
        while (std::getline(parts, part, ',')) {
            const size_t dash = part.find('-');
            const long first = std::stol(part.substr(0, dash));
            const long last = dash == std::string::npos ? first : std::stol(part.substr(dash + 1));
            for (long frame = first; frame <= last; ++frame) frames.insert(frame);
        }
        return frames;
    }

    static Summary Of(const std::string& out) {
        Summary summary;
        std::istringstream lines(out.substr(out.find("frames read: ")));
        std::string line;
        bool reasons = false;
        while (std::getline(lines, line)) {
            if (reasons) {
                // "frames 0-4, 6 skipped: ..." or "frame 3 dropped ..."; the ranges end at the
                // first blank after a digit that no comma follows.
                const size_t start = line.find(' ') + 1;
                size_t end = start;
                while (end < line.size() &&
                       (std::isdigit(static_cast<unsigned char>(line[end])) || line[end] == '-' ||
                        (line[end] == ',' && end + 1 < line.size() && line[end + 1] == ' ') ||
                        (line[end] == ' ' && end > 0 && line[end - 1] == ',')))
                    ++end;
                summary.reasons.push_back({FramesOf(line.substr(start, end - start)), line.substr(end + 1)});
                continue;
            }
            const size_t colon = line.rfind(": ");
            if (line.rfind("ms per frame: ", 0) == 0) {
                reasons = true;
                continue;
            }
            summary.counts[line.substr(0, colon)] = std::stol(line.substr(colon + 2));
        }
        return summary;
    }
    long Count(const std::string& name) const {
        const auto found = counts.find(name);
        return found == counts.end() ? 0 : found->second;
    }
    // The frames of the reason lines whose text starts with `why`.
    std::set<long> FramesFor(const std::string& why) const {
        std::set<long> frames;
        for (const Reason& reason : reasons)
            if (reason.why.rfind(why, 0) == 0) frames.insert(reason.frames.begin(), reason.frames.end());
        return frames;
    }
};

// `count` RAW8 frames of one size, each of its own pattern.
std::vector<std::vector<uint8_t>> RawFrames(long count, uint32_t width, uint32_t height) {
    std::vector<std::vector<uint8_t>> frames;
    for (long i = 0; i < count; ++i) {
        capture::FrameSpec spec;
        spec.dataType = capture::type::kRaw8;
        spec.width = width;
        spec.height = height;
        spec.seed = static_cast<unsigned>(i + 1);
        frames.push_back(capture::WriteFrame(spec).bytes);
    }
    return frames;
}

using TarnhostSummaryTable = TarnhostDecodeTest;

TEST_F(TarnhostSummaryTable, EachRowsSummarySaysWhereEveryFrameWent) {
    capture::WriteCapture(Path("capture.bin"), RawFrames(kFrames, 64, 8));

    const std::string skipped = "skipped: the decoder skips the first 10 frames handed to it in a run";
    const std::string lapped = "passed over by the decoder's input: the source wrote over";
    const std::string jumped =
        "passed over by the decoder's input: its reader jumped to newer frames (raw_image.readerType=2, a "
        "LastOrNextReader)";
    const std::string subsampled =
        "passed over by the decoder's input: it hands on one frame in 2 (raw_image.subsampling=2)";
    const std::string byOutput =
        "decoded, the images passed over by the decoder's output: it publishes one image in 2 "
        "(ipl_image.subsampling=2)";
    std::set<long> even, odd;
    for (long frame = 0; frame < kFrames; ++frame) (frame % 2 == 0 ? even : odd).insert(frame);
    std::set<long> firstTen;
    for (long frame = 0; frame < 10; ++frame) firstTen.insert(frame);

    struct Case {
        const char* name;
        std::vector<std::string> settings;
        // The reasons the row's frames may go for (the start of their lines); where a setting
        // decides them alone, the frames each takes.
        std::vector<std::string> reasons;
        std::map<std::string, std::set<long>> exactly;
    };
    const std::vector<Case> cases = {
        {"the defaults", {}, {skipped}, {{skipped, firstTen}}},
        {"every frame kept", {"skip_first_frames=false"}, {}, {}},
        // The source is not held back: it laps the ring while the decoder works, and a
        // LastOrNextReader jumps to the newest frame besides. How many depends on the
        // machine's pace; the summary must say it whatever it is.
        {"a LastOrNextReader", {"skip_first_frames=false", "raw_image.readerType=2"}, {lapped, jumped}, {}},
        {"a FifoReader", {"skip_first_frames=false", "raw_image.readerType=0"}, {lapped}, {}},
        // The input takes two frames and hands on the second.
        {"the input's subsampling",
         {"skip_first_frames=false", "raw_image.subsampling=2"},
         {subsampled},
         {{subsampled, even}}},
        // The decoder makes every image; its output publishes one in two, from the first on
        // (the countdown stood at 1 when the rate was set).
        {"the output's subsampling",
         {"skip_first_frames=false", "ipl_image.subsampling=2"},
         {byOutput},
         {{byOutput, odd}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Path("raw"));
        std::vector<std::string> arguments{"capture.bin", "--package", PIXTRACT_CPU_PATH, "--raw", "raw"};
        for (const std::string& setting : c.settings) {
            arguments.push_back("--set");
            arguments.push_back(setting);
        }
        const ProgramOutcome outcome = Decode(arguments);
        ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
        const Summary summary = Summary::Of(outcome.out);

        // The images written: the files, and by their timestamps the frames they are of.
        std::set<long> imaged;
        std::istringstream lines(outcome.out);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t at = line.find(" timestamp ");
            if (line.rfind("image ", 0) != 0 || at == std::string::npos) continue;
            const double microseconds = std::stod(line.substr(at + 11));
            imaged.insert(std::lround(microseconds * 30 / 1e6) - 1);
        }
        long files = 0;
        if (std::filesystem::exists(Path("raw")))
            for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Path("raw")))
                ++files;
        EXPECT_EQ(summary.Count("frames read"), kFrames) << outcome.out;
        EXPECT_EQ(summary.Count("images written"), files) << outcome.out;
        EXPECT_EQ(static_cast<long>(imaged.size()), files) << outcome.out;
        EXPECT_EQ(outcome.status, files > 0 ? 0 : 1) << outcome.err;

        // Every frame read is named once: with its image, or in one line.
        std::map<long, int> named;
        for (const long frame : imaged) ++named[frame];
        for (const Summary::Reason& reason : summary.reasons)
            for (const long frame : reason.frames) ++named[frame];
        for (long frame = 0; frame < kFrames; ++frame) EXPECT_EQ(named[frame], 1) << "frame " << frame;
        EXPECT_EQ(static_cast<long>(named.size()), kFrames) << outcome.out;

        // Where the input of a lapping row handed the decoder one frame alone (the machine's
        // pace decides), that frame, the run's first, waited for a second that never came.
        const std::set<long> dropped = summary.FramesFor("dropped by the decoder");
        const bool loneFirstFrame = imaged.empty() && dropped.size() == 1 && c.exactly.empty();

        // Each line says what the row's settings do, and each count is its lines' frames.
        for (const Summary::Reason& reason : summary.reasons) {
            bool allowed = loneFirstFrame && reason.why.rfind("dropped by the decoder", 0) == 0;
            for (const std::string& why : c.reasons) allowed = allowed || reason.why.rfind(why, 0) == 0;
            EXPECT_TRUE(allowed) << reason.why;
        }
        for (const auto& [why, frames] : c.exactly) EXPECT_EQ(summary.FramesFor(why), frames) << why;
        EXPECT_EQ(summary.Count("frames skipped"), static_cast<long>(summary.FramesFor(skipped).size()));
        EXPECT_EQ(summary.Count("frames passed over by the decoder's input"),
                  static_cast<long>(summary.FramesFor("passed over by the decoder's input").size()));
        EXPECT_EQ(summary.Count("images passed over by the decoder's output"),
                  static_cast<long>(summary.FramesFor(byOutput).size()));

        // The decoder reported nothing: it dropped no frame, and no line says it did; but a
        // lone first frame is the one frame dropped, with the report that says so.
        EXPECT_EQ(summary.counts.count("frames dropped"), 1u) << "the drops are always counted";
        EXPECT_EQ(outcome.err.find("component decoder"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out.find("does not provide"), std::string::npos) << outcome.out;
        if (loneFirstFrame) {
            EXPECT_EQ(summary.Count("frames dropped"), 1);
            EXPECT_NE(outcome.out.find("Kept frame of timestamp " +
                                       std::to_string(std::lround((*dropped.begin() + 1) * 1e6 / 30)) +
                                       " dropped: no frame followed it"),
                      std::string::npos)
                << outcome.out;
        } else {
            EXPECT_EQ(outcome.out.find("component decoder"), std::string::npos) << outcome.out;
            EXPECT_EQ(summary.Count("frames dropped"), 0);
            EXPECT_EQ(outcome.out.find("dropped by the decoder"), std::string::npos) << outcome.out;
        }

        // The ring's count is the frames the source wrote over.
        for (const Summary::Reason& reason : summary.reasons) {
            if (reason.why.rfind(lapped, 0) != 0) continue;
            const size_t counted = reason.why.find(" counted ");
            ASSERT_NE(counted, std::string::npos) << reason.why;
            EXPECT_EQ(std::stol(reason.why.substr(counted + 9)), static_cast<long>(reason.frames.size()))
                << reason.why;
        }
    }
}

// The frames a run's "image N: ... timestamp T" lines are of (frame i is stamped (i + 1) / 30
// seconds), and the files in raw/.
std::set<long> ImagedFrames(const std::string& out) {
    std::set<long> imaged;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find(" timestamp ");
        if (line.rfind("image ", 0) != 0 || at == std::string::npos) continue;
        imaged.insert(std::lround(std::stod(line.substr(at + 11)) * 30 / 1e6) - 1);
    }
    return imaged;
}

// Runs that stop before the capture's end, for the decoder's sake or the capture's: the
// summary counts what happened to each frame read, up to the stop. A frame the decoder
// dropped is dropped, one a subsampling passed over is passed over; a capture whose reading
// failed after its whole frames stopped nothing early; where the decoder stopped, the frame
// it held and those after it are named with its stop, never with the input's reader kind.
TEST_F(TarnhostSummaryTable, ARunThatStopsEarlySaysWhatBecameOfEachFrameReadUpToTheStop) {
    using Frames = std::vector<std::vector<uint8_t>>;
    auto setCount = [](std::vector<uint8_t>& frame, uint32_t count) {
        for (int i = 0; i < 4; ++i) frame[static_cast<size_t>(i)] = static_cast<uint8_t>(count >> (8 * i));
    };
    // Frame `malformed` gets a byte count no frame has: the reading stops there.
    auto malformedAt = [&](Frames frames, size_t malformed) {
        setCount(frames[malformed], 0xFFFFFFFF);
        return frames;
    };
    auto range = [](long first, long last, long step = 1) {
        std::set<long> frames;
        for (long frame = first; frame <= last; frame += step) frames.insert(frame);
        return frames;
    };
    const Frames twenty = RawFrames(kFrames, 64, 8);
    // A frame cut in its last line, its byte count saying so: the decoder drops it.
    auto cutAt = [&](Frames frames, size_t cut) {
        frames[cut].resize(frames[cut].size() - 40);
        setCount(frames[cut], static_cast<uint32_t>(frames[cut].size()));
        return frames;
    };
    const Frames cut = cutAt(twenty, 15);

    const std::string dropped = "dropped by the decoder: its reports say why";
    const std::string byInput =
        "passed over by the decoder's input: it hands on one frame in 2 (raw_image.subsampling=2)";
    const std::string byOutput =
        "decoded, the images passed over by the decoder's output: it publishes one image in 2 "
        "(ipl_image.subsampling=2)";
    const std::string held = "not written: the decoder stopped while it held";
    const std::string afterStop = "not written: the decoder had stopped at frame 1";
    const std::string stoppedReading = "tarnhost: frame 16 at byte ";

    struct Case {
        const char* name;
        Frames capture;
        std::vector<std::string> settings;
        long framesRead;  // -1: as many as the source read before the run stopped
        std::set<long> images;
        // Each reason line, by the start of its text, with the frames it names; a reason
        // given an empty set names whatever frames are left.
        std::map<std::string, std::set<long>> reasons;
        std::map<std::string, long> counts;  // beside "frames read" and "images written"
        std::string lastError;               // the start of the last line on the standard error
        std::string report;                  // a text of the decoder's reports, or of the stop's
    };
    const std::vector<Case> cases = {
        // The images' buffers are refused at the first image, which the decoder publishes once
        // the second frame agrees with the first: it stops holding both, and a stopped reader
        // holds back no writer. However far the source got when the rings were read, even
        // between reading a frame in and publishing it (a moment DecodeRunTest's held runs meet
        // every time), the frames after those two are the stop's.
        {"a FIFO beyond memory",
         RawFrames(6, 1920, 1080),
         {"ipl_image.fifosize=100000"},
         -1,
         {},
         {{held, {0, 1}}, {afterStop, {}}},
         {{"frames dropped", 0}},
         "tarnhost: the decoder stopped before the capture was decoded",
         "Failed to allocate"},
        {"a malformed byte count after a dropped frame",
         malformedAt(cut, 16),
         {},
         16,
         range(0, 14),
         {{dropped, {15}}},
         {{"frames dropped", 1}},
         stoppedReading,
         "skip frame"},
        {"a malformed byte count after a frame the input's subsampling passed over",
         malformedAt(twenty, 15),
         {"raw_image.subsampling=2"},
         15,
         range(1, 13, 2),
         {{byInput, range(0, 14, 2)}},
         {{"frames passed over by the decoder's input", 8}, {"frames dropped", 0}},
         "tarnhost: frame 15 at byte ",
         ""},
        // The images the output passed over are told from the frame the decoder dropped: it
        // wrote no image of that one.
        {"a dropped frame among images the output's subsampling passed over",
         malformedAt(cutAt(twenty, 5), 16),
         {"ipl_image.subsampling=2"},
         16,
         {0, 2, 4, 7, 9, 11, 13, 15},
         {{dropped, {5}}, {byOutput, {1, 3, 6, 8, 10, 12, 14}}},
         {{"frames dropped", 1}, {"images passed over by the decoder's output", 7}},
         stoppedReading,
         "skip frame"},
        {"a malformed byte count after an image the output's subsampling passed over",
         malformedAt(twenty, 16),
         {"ipl_image.subsampling=2"},
         16,
         range(0, 14, 2),
         {{byOutput, range(1, 15, 2)}},
         {{"frames dropped", 0}, {"images passed over by the decoder's output", 8}},
         stoppedReading,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Path("raw"));
        capture::WriteCapture(Path("capture.bin"), c.capture);
        std::vector<std::string> arguments{"capture.bin",
                                           "--package",
                                           PIXTRACT_CPU_PATH,
                                           "--raw",
                                           "raw",
                                           "--set",
                                           "skip_first_frames=false",
                                           "--set",
                                           "CSI2_Dataformat=0x2a_RAW8"};
        for (const std::string& setting : c.settings) {
            arguments.push_back("--set");
            arguments.push_back(setting);
        }
        const ProgramOutcome outcome = Decode(arguments);
        ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
        EXPECT_EQ(outcome.status, 1) << outcome.err;
        EXPECT_EQ(LastLine(outcome.err).rfind(c.lastError, 0), 0u) << outcome.err;
        EXPECT_NE((outcome.out + outcome.err).find(c.report), std::string::npos)
            << outcome.out << outcome.err;
        const Summary summary = Summary::Of(outcome.out);
        const long read = summary.Count("frames read");
        if (c.framesRead >= 0) {
            EXPECT_EQ(read, c.framesRead) << outcome.out;
        }

        // The images: the files, the lines, the frames they are of.
        long files = 0;
        if (std::filesystem::exists(Path("raw")))
            for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Path("raw")))
                ++files;
        EXPECT_EQ(summary.Count("images written"), files) << outcome.out;
        EXPECT_EQ(ImagedFrames(outcome.out), c.images) << outcome.out;
        EXPECT_EQ(static_cast<long>(c.images.size()), files);

        // Every frame read is named once, with its image or in one line, each line one of
        // the row's with the frames it names.
        std::set<long> left = range(0, read - 1);
        for (const long frame : c.images) left.erase(frame);
        for (const auto& [why, frames] : c.reasons)
            for (const long frame : frames) left.erase(frame);
        std::map<long, int> named;
        for (const long frame : c.images) ++named[frame];
        for (const Summary::Reason& reason : summary.reasons) {
            for (const long frame : reason.frames) ++named[frame];
            bool known = false;
            for (const auto& [why, frames] : c.reasons) known = known || reason.why.rfind(why, 0) == 0;
            EXPECT_TRUE(known) << reason.why;
        }
        for (long frame = 0; frame < read; ++frame)
            EXPECT_EQ(named[frame], 1) << "frame " << frame << outcome.out;
        EXPECT_EQ(static_cast<long>(named.size()), read) << outcome.out;
        for (const auto& [why, frames] : c.reasons)
            EXPECT_EQ(summary.FramesFor(why), frames.empty() ? left : frames) << why << "\n" << outcome.out;

        // The counts: the row's, and the frames the lines name.
        for (const auto& [name, count] : c.counts) EXPECT_EQ(summary.Count(name), count) << name;
        EXPECT_EQ(summary.Count("frames dropped"), static_cast<long>(summary.FramesFor(dropped).size()));
        EXPECT_EQ(summary.Count("frames not written, the decoder stopped first"),
                  static_cast<long>(summary.FramesFor(held).size() +
                                    summary.FramesFor("not written: the decoder had stopped").size()));
        EXPECT_EQ(summary.Count("frames not written, the run stopped first"), 0) << outcome.out;
        EXPECT_EQ(outcome.out.find("lets the source go on"), std::string::npos) << outcome.out;
    }
}

// A FIFO of one image: the sink holding it makes the decoder wait, never fail. Every frame
// the input hands on is decoded and written, with every reader kind of the input.
TEST_F(TarnhostSummaryTable, AnOutputFifoOfOneImageDecodesEveryFrameHandedOn) {
    capture::WriteCapture(Path("capture.bin"), RawFrames(kFrames, 64, 8));
    for (const char* readerType : {"0", "1", "2"}) {
        SCOPED_TRACE(std::string("raw_image.readerType=") + readerType);
        std::filesystem::remove_all(Path("raw"));
        const ProgramOutcome outcome =
            Decode({"capture.bin", "--package", PIXTRACT_CPU_PATH, "--raw", "raw", "--set",
                    "skip_first_frames=false", "--set", "ipl_image.fifosize=1", "--set",
                    std::string("raw_image.readerType=") + readerType});
        ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
        const Summary summary = Summary::Of(outcome.out);
        EXPECT_EQ(summary.Count("frames read"), kFrames);
        const std::set<long> passedOver = summary.FramesFor("passed over by the decoder's input");
        const long handedOn = kFrames - static_cast<long>(passedOver.size());
        // A reader that lets the source lap it may hand the decoder one frame alone on a loaded
        // machine: that frame, the run's first, waits for a second that never comes, and is
        // dropped with the report that says so. Every other frame handed on is written.
        if (handedOn == 1) {
            EXPECT_EQ(summary.Count("images written"), 0) << outcome.out;
            EXPECT_EQ(summary.Count("frames dropped"), 1) << outcome.out;
            EXPECT_NE(outcome.out.find("dropped: no frame followed it"), std::string::npos) << outcome.out;
            continue;
        }
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(summary.Count("images written"), handedOn) << outcome.out;
        EXPECT_EQ(static_cast<long>(ImagedFrames(outcome.out).size()), summary.Count("images written"));
        if (std::string(readerType) == "1") {
            EXPECT_EQ(summary.Count("images written"), kFrames) << "a NeverSkippingReader loses nothing";
        }
    }
}

#endif

}  // namespace
