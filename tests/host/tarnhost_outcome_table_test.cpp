// The real tarnhost, run as a user runs it, on the cases where what it says and does must
// hold against the file system and its own lines: a byte count no frame can have fails the
// run wherever it stands, and only a plausible one cut by the file's end is a truncated
// last frame; --overwrite removes only regular files named as images (or their temporary
// files), checked before anything goes; a capture that shrinks says where it now ends; a
// reader type is refused for what is wrong with it; the summary's counts say what its
// lines say; "info" names its failure in its last standard-error line. One table: for each
// case, the exit status, the last line on the standard error, the files left in the folders
// and the summary's counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "package_trailer.hpp"
#include "support/capture_writer.hpp"
#include "support/tarnhost_decode_fixture.hpp"
#include "whole_file.hpp"

namespace {

#ifdef PIXTRACT_CPU_PATH

using Frames = std::vector<std::vector<uint8_t>>;

class TarnhostOutcomeTable : public TarnhostDecodeTest {
  protected:
    // `count` RAW8 frames of `height` lines of 64 pixels, random unless `gradient`.
    static Frames RawFrames(int count, uint32_t height = 8, uint32_t width = 64, bool gradient = false) {
        Frames frames;
        for (int i = 0; i < count; ++i) {
            capture::FrameSpec spec;
            spec.dataType = capture::type::kRaw8;
            spec.width = width;
            spec.height = height;
            spec.pattern = gradient ? capture::Pattern::kGradient : capture::Pattern::kRandom;
            spec.seed = static_cast<unsigned>(i + 1);
            frames.push_back(capture::WriteFrame(spec).bytes);
        }
        return frames;
    }
    // The first word of a frame set to `count`.
    static void SetCount(std::vector<uint8_t>& frame, uint32_t count) {
        for (int i = 0; i < 4; ++i) frame[static_cast<size_t>(i)] = static_cast<uint8_t>(count >> (8 * i));
    }
    // "decode capture.bin" as RAW8, every frame kept, then `more`.
    static std::vector<std::string> Decoding(const std::vector<std::string>& more) {
        std::vector<std::string> arguments{"decode",    "capture.bin",
                                           "--package", PIXTRACT_CPU_PATH,
                                           "--set",     "skip_first_frames=false",
                                           "--set",     "CSI2_Dataformat=0x2a_RAW8"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }
    // The names in a folder, sorted; none when it does not exist.
    std::optional<std::vector<std::string>> NamesIn(const std::string& folder) const {
        std::error_code code;
        if (!std::filesystem::exists(std::filesystem::symlink_status(Path(folder), code)))
            return std::nullopt;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Path(folder), code))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // "000000.EXT" to the name of image `count` - 1.
    static std::vector<std::string> ImageNames(int count, const char* extension) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%06d%s", i, extension);
            names.push_back(name);
        }
        return names;
    }
    // The summary's count lines, from "frames read: " to the line before "ms per frame: ";
    // empty when there is no summary.
    static std::vector<std::string> Counts(const std::string& out) {
        std::vector<std::string> lines;
        size_t at = out.find("frames read: ");
        while (at != std::string::npos && out.compare(at, 14, "ms per frame: ") != 0) {
            const size_t end = out.find('\n', at);
            if (end == std::string::npos) break;
            lines.push_back(out.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }
};

TEST_F(TarnhostOutcomeTable, EachCaseEndsAsItsRowSays) {
    using Folders = std::map<std::string, std::optional<std::vector<std::string>>>;
    struct Case {
        const char* name;
        std::function<void()> prepare;  // the capture and the folders as the run finds them
        std::vector<std::string> arguments;
        ProgramSetup setup;
        std::function<void(RunningProgram&)> during;  // done while it runs; may be empty
        int status;
        std::string lastError;            // the last line on the standard error; "" for none
        Folders folders;                  // what each holds afterwards; nullopt: it is not there
        std::vector<std::string> counts;  // the summary's counts; none: no summary
    };

    const Frames twenty = RawFrames(20);
    const size_t frameBytes = twenty[0].size();
    auto write = [&](const Frames& frames) { capture::WriteCapture(Path("capture.bin"), frames); };
    auto at = [&](size_t frames) { return std::to_string(frames * frameBytes); };

    // An earlier run's images in png/, and what else the user keeps there.
    auto earlierImages = [&] {
        std::filesystem::remove_all(Path("png"));
        std::filesystem::create_directory(Path("png"));
        for (const std::string& name : ImageNames(3, ".png")) MakeFile("png/" + name, "earlier");
    };
    const std::vector<std::string> earlier = ImageNames(3, ".png");
    auto withEarlier = [&](std::vector<std::string> names) {
        names.insert(names.end(), earlier.begin(), earlier.end());
        std::sort(names.begin(), names.end());
        return names;
    };

    // The package's bytes, and those bytes with its trailer damaged or its digest failed.
    const std::string package = ReadWholeFile(TARN_TEST_PACKAGE).value();
    const PackageTrailer trailer = ReadPackageTrailer(TARN_TEST_PACKAGE);
    ASSERT_TRUE(trailer.found);
    const size_t genid = package.find("GENID=", package.size() - 4 - trailer.size);
    ASSERT_NE(genid, std::string::npos);

    const std::string malformedAbove =
        " is above the largest frame an element holds (2147483647 bytes); the ";
    const std::string readerKinds =
        " (0 FifoReader, 1 NeverSkippingReader, 2 LastOrNextReader, 3 Wait4NextReader, 4 SamplingReader)";
    const std::string overwriteRefused =
        ", not a file of an earlier run: move it away, or choose another folder";

    ProgramSetup sizeLimited;
    sizeLimited.fileSizeLimit = 64 * 1024;

    const std::vector<Case> cases = {
        // A byte count no frame can have, in the middle of a capture: the frames behind it are
        // lost, so the run fails, naming the frame, its place and the bytes left unread.
        {"0xFFFFFFFF as frame 6's byte count, of 20 frames",
         [&] {
             Frames frames = twenty;
             SetCount(frames[6], 0xFFFFFFFF);
             write(frames);
         },
         Decoding({"--out", "png"}),
         {},
         {},
         1,
         "tarnhost: frame 6 at byte " + at(6) + " is malformed: its byte count 4294967295" + malformedAbove +
             at(14) + " bytes from there on are left unread",
         {{"png", ImageNames(6, ".png")}},
         {"frames read: 6", "images written: 6", "frames dropped: 0"}},
        // The same when the file does hold that many bytes (2 GiB, sparse).
        {"a frame larger than an element holds, held by the file",
         [&] {
             Frames frames = RawFrames(3);
             frames.push_back(std::vector<uint8_t>(64, 0));
             SetCount(frames.back(), 0x80000040u);
             write(frames);
             std::filesystem::resize_file(Path("capture.bin"), 3 * frameBytes + 0x80000040u);
         },
         Decoding({"--out", "png"}),
         {},
         {},
         1,
         "tarnhost: frame 3 at byte " + at(3) + " is malformed: its byte count 2147483712" + malformedAbove +
             "2147483712 bytes from there on are left unread",
         {{"png", ImageNames(3, ".png")}},
         {"frames read: 3", "images written: 3", "frames dropped: 0"}},
        // A plausible count that runs past the file's end, up to the largest an element
        // holds: a recording cut short, whose frames before it are decoded.
        {"a last frame cut short",
         [&] {
             Frames frames = RawFrames(5);
             frames.back().resize(frameBytes / 2);
             write(frames);
         },
         Decoding({"--out", "png"}),
         {},
         {},
         0,
         "",
         {{"png", ImageNames(4, ".png")}},
         {"frames read: 4", "images written: 4", "frames dropped: 0"}},
        {"a last frame announcing the largest an element holds",
         [&] {
             Frames frames = RawFrames(3);
             frames.push_back(std::vector<uint8_t>(70, 0));
             SetCount(frames.back(), 0x7FFFFFFF);
             write(frames);
         },
         Decoding({"--out", "png"}),
         {},
         {},
         0,
         "",
         {{"png", ImageNames(3, ".png")}},
         {"frames read: 3", "images written: 3", "frames dropped: 0"}},

        // --overwrite: only regular files named as images are removed, and only once the
        // folder holds nothing else under such a name; anything else there is refused before
        // the run starts, and nothing is touched.
        {"--overwrite, an empty folder named 000010.png",
         [&] {
             earlierImages();
             std::filesystem::create_directory(Path("png/000010.png"));
         },
         Decoding({"--out", "png", "--overwrite"}),
         {},
         {},
         1,
         "tarnhost: folder png holds 000010.png, which is a folder" + overwriteRefused,
         {{"png", withEarlier({"000010.png"})}, {"png/000010.png", std::vector<std::string>{}}},
         {}},
        {"--overwrite, a folder named 000010.png with a file in it",
         [&] {
             earlierImages();
             std::filesystem::create_directory(Path("png/000010.png"));
             MakeFile("png/000010.png/keep.txt", "the user's");
         },
         Decoding({"--out", "png", "--overwrite"}),
         {},
         {},
         1,
         "tarnhost: folder png holds 000010.png, which is a folder" + overwriteRefused,
         {{"png", withEarlier({"000010.png"})}, {"png/000010.png", std::vector<std::string>{"keep.txt"}}},
         {}},
        {"without --overwrite, a folder named 000010.png",
         [&] {
             std::filesystem::remove_all(Path("png"));
             std::filesystem::create_directories(Path("png/000010.png"));
         },
         Decoding({"--out", "png"}),
         {},
         {},
         1,
         "tarnhost: folder png holds 000010.png, which is a folder" + overwriteRefused,
         {{"png", std::vector<std::string>{"000010.png"}}},
         {}},
        {"--overwrite, a symbolic link named 000001.png to the user's file",
         [&] {
             earlierImages();
             std::filesystem::remove(Path("png/000001.png"));
             MakeFile("precious.txt", "the user's");
             std::filesystem::create_symlink(Path("precious.txt"), Path("png/000001.png"));
         },
         Decoding({"--out", "png", "--overwrite"}),
         {},
         {},
         1,
         "tarnhost: folder png holds 000001.png, which is a symbolic link" + overwriteRefused,
         {{"png", earlier}},
         {}},
        {"--overwrite, a folder under an image's temporary name",
         [&] {
             earlierImages();
             std::filesystem::create_directory(Path("png/.000007.png.part-1-0"));
         },
         Decoding({"--out", "png", "--overwrite"}),
         {},
         {},
         1,
         "tarnhost: folder png holds .000007.png.part-1-0, which is a folder" + overwriteRefused,
         {{"png", withEarlier({".000007.png.part-1-0"})}},
         {}},
        {"--overwrite removes images and their temporary files, nothing else",
         [&] {
             write(RawFrames(2));
             earlierImages();
             for (const char* name : {".000007.png.part-1-0", "notes.txt", "0000001.png",
                                      ".notes.txt.part-1-0", ".000003.png.part-x"})
                 MakeFile(std::string("png/") + name, "the user's");
         },
         Decoding({"--out", "png", "--overwrite"}),
         {},
         {},
         0,
         "",
         {{"png", std::vector<std::string>{".000003.png.part-x", ".notes.txt.part-1-0", "000000.png",
                                           "0000001.png", "000001.png", "notes.txt"}}},
         {"frames read: 2", "images written: 2", "frames dropped: 0"}},

        // A capture cut to a frame's start while it is read: where it now ends, truly.
        {"the capture cut at frame 200's start while it is read",
         [&] {
             Frames frames;
             for (int i = 0; i < 300; ++i) frames.push_back(twenty[static_cast<size_t>(i) % twenty.size()]);
             write(frames);
         },
         Decoding({"--raw", "raw"}),
         {},
         [&](RunningProgram& run) {
             // The source reads at most a few rings ahead of the sink: at its first image it is
             // far from frame 200.
             ASSERT_TRUE(AwaitCondition([&] { return std::filesystem::exists(Path("raw/000000.raw")); }))
                 << "no image came: " << Finished(run).err;
             std::filesystem::resize_file(Path("capture.bin"), 200 * frameBytes);
         },
         1,
         "tarnhost: frame 200 at byte " + at(200) +
             " cannot be read: the file ends where the frame starts (it shrank while being read)",
         {{"raw", ImageNames(200, ".raw")}},
         {"frames read: 200", "images written: 200", "frames dropped: 0"}},

        // A reader type is refused for what is wrong with it, before anything runs.
        {"reader type -1",
         [] {},
         Decoding({"--out", "png", "--set", "raw_image.readerType=-1"}),
         {},
         {},
         1,
         "tarnhost: the decoder refuses raw_image.readerType=-1: there is no reader kind -1" + readerKinds,
         {{"png", std::nullopt}},
         {}},
        {"reader type 5",
         [] {},
         Decoding({"--out", "png", "--set", "raw_image.readerType=5"}),
         {},
         {},
         1,
         "tarnhost: the decoder refuses raw_image.readerType=5: there is no reader kind 5" + readerKinds,
         {{"png", std::nullopt}},
         {}},
        {"reader type 2147483648",
         [] {},
         Decoding({"--out", "png", "--set", "raw_image.readerType=2147483648"}),
         {},
         {},
         1,
         "tarnhost: the decoder refuses raw_image.readerType=2147483648: it is out of range: a reader kind "
         "is a "
         "32-bit number" +
             readerKinds,
         {{"png", std::nullopt}},
         {}},
        {"reader type 99999999999999999999",
         [] {},
         Decoding({"--out", "png", "--set", "raw_image.readerType=99999999999999999999"}),
         {},
         {},
         1,
         "tarnhost: the decoder refuses raw_image.readerType=99999999999999999999: it is out of range: a "
         "reader "
         "kind is a 32-bit number" +
             readerKinds,
         {{"png", std::nullopt}},
         {}},

        // The counts say what the lines say: dropped means dropped by the decoder.
        {"a write failing past the file-size limit",
         [&] {
             // A gradient's PNG file is far below the limit, random lines' far above it.
             Frames frames = RawFrames(1, 256, 512, true);
             frames.push_back(RawFrames(1, 256, 512)[0]);
             write(frames);
         },
         Decoding({"--out", "png"}),
         sizeLimited,
         {},
         1,
         "tarnhost: image 1: cannot write png/000001.png: File too large",
         {{"png", std::vector<std::string>{"000000.png"}}},
         {"frames read: 2", "images written: 1", "frames dropped: 0", "frames decoded, not written: 1"}},
        {"the first frames skipped, one dropped",
         [&] {
             Frames frames = RawFrames(14);
             // A line short: the decoder keeps it until the next frame agrees with the others.
             frames[12] = RawFrames(1, 7)[0];
             write(frames);
         },
         Decoding({"--out", "png", "--set", "skip_first_frames=true"}),
         {},
         {},
         0,
         "",
         {{"png", ImageNames(3, ".png")}},
         {"frames read: 14", "images written: 3", "frames skipped: 10", "frames dropped: 1"}},

        // info names its failure in its last line on the standard error.
        {"info, a byte of the package changed",
         [&] {
             std::string bytes = package;
             bytes[500] ^= 0x01;
             MakeFile("changed.pck", bytes);
         },
         {"info", "changed.pck"},
         {},
         {},
         1,
         "tarnhost: changed.pck: the digest in its information trailer does not match its bytes (the file "
         "changed after its trailer was written)",
         {},
         {}},
        {"info, a trailer entry without its =",
         [&] {
             std::string bytes = package;
             bytes[genid + 5] = '_';
             MakeFile("damaged.pck", bytes);
         },
         {"info", "damaged.pck"},
         {},
         {},
         1,
         "tarnhost: damaged.pck: its information trailer is damaged: malformed trailer entry \"GENID_" +
             package.substr(genid + 6, package.find('\0', genid) - genid - 6) + "\"",
         {},
         {}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Path("png"));
        std::filesystem::remove_all(Path("raw"));
        write(twenty);
        c.prepare();
        RunningProgram run = RunningProgram::Start(TARN_TARNHOST, c.arguments, root, c.setup);
        if (c.during) c.during(run);
        const ProgramOutcome outcome = Finished(run);
        ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_EQ(LastLine(outcome.err), c.lastError.empty() ? "" : c.lastError + "\n") << outcome.err;
        if (c.status != 0) {
            EXPECT_EQ(outcome.err.find(c.lastError), outcome.err.rfind(c.lastError)) << "said twice";
        }
        for (const auto& [folder, names] : c.folders) {
            SCOPED_TRACE(folder);
            EXPECT_EQ(NamesIn(folder), names);
        }
        EXPECT_EQ(Counts(outcome.out), c.counts) << outcome.out;
    }
    // Refused, the user's file behind the link is as it was.
    EXPECT_EQ(Content("precious.txt"), "the user's");
}

#endif

}  // namespace
