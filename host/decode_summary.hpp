// What "tarnhost decode" says at the end of a run: the counts, and where each frame read
// went.
#pragma once

#include <string>
#include <vector>

struct DecodeOutcome {
    // What the image sink did with a frame's image, by frame index.
    enum class Image : unsigned char {
        None,        // it never got one
        Written,     // its files are whole
        NotWritten,  // its write failed
        Left,        // taken after the sink had stopped writing (a failed write before it)
    };
    // What became of a frame at the decoder's input, by frame index, as the source's ring
    // tells it (CaptureSource::Passage).
    enum class Input : unsigned char {
        HandedOn,     // handed to the decoder
        ReaderKind,   // jumped over by its reader for a newer frame (a LastOrNextReader)
        Subsampling,  // passed over by its subsampling
        Lapped,       // overwritten on the source's ring before the input took it
        Unread,       // still on the ring when the run stopped
    };

    long framesRead = 0;
    // Images written whole.
    long written = 0;
    // Images the sink took, whatever became of them.
    long imagesTaken = 0;
    double seconds = 0;
    // By frame index. Frames past its end got no image.
    std::vector<Image> frameImages;
    // By frame index. Frames past its end were handed to the decoder (a source that does
    // not tell).
    std::vector<Input> frameInputs;
    // The decoder skips this many of the first frames handed to it in a run (0: none).
    long skippedAtStart = 0;
    // The run stopped before every frame read was through the decoder and the sink
    // (interrupted, or an error ended it). A capture whose reading failed after its last
    // whole frame, all of them through, did not stop early.
    bool stoppedEarly = false;
    // Of such a run: the decoder had stopped (it died), and the frames after the last one
    // handed to it never reached it.
    bool decoderStopped = false;
    // Of such a run: the frames whose images the decoder had published and the sink had not
    // taken when it stopped.
    std::vector<long> imagesInFlight;
    // Whether the images were to be written (--out or --raw): without, the sink only takes
    // them, and `written` counts the images decoded.
    bool outputAsked = true;

    // What the graph counted and the settings that pass frames over, for the lines that
    // name them. The overflows of the ring the source writes (the kernel's count), and its
    // name.
    unsigned long overflows = 0;
    std::string sourceOutput = "capture.frames";
    // The decoder's input and output, with their settings.
    std::string input = "raw_image";
    int readerType = 1;
    int inputSubsampling = 1;
    std::string output = "ipl_image";
    int outputSubsampling = 1;
    // The frames whose images the decoder's output subsampling passed over (written by the
    // decoder, never published), as its ring told them.
    std::vector<long> imagesPassedOver;
};

// "frames read: N\nimages written: M\n" (without output asked, "images decoded: M\nimages
// written: 0 (...)"), then where the frames read that gave no image went, by count: "frames
// skipped: S" (by the decoder, the first it is handed in a run), "frames passed over by the
// decoder's input: P" (its ring overwritten before it took them, its reader kind or its
// subsampling), "frames dropped: D" (by the decoder, its reports say why; always there),
// "images passed over by the decoder's output: O" (its subsampling), "frames decoded, not
// written: W" (their write failed, or they came after one that failed), "frames not written,
// the decoder stopped first: T" (the frames it held when it stopped: the one it was at and
// those it kept for a later frame to judge, after the last it was through with; and those
// after them),
// "frames not written, the run stopped first: R" (read, and still on their way through
// decoder and sink when the run stopped); each but the drops only when above 0; then "ms
// per frame: X\n". Then, for the frames read that gave no image, a line per reason with the
// frames by index ("frames 0-9, 12") and what passed them over: the graph's count where it
// keeps one (the ring's overflows), else the setting. The reasons, and the counts but of the images
// written and not written, are left out when `frameImages` does not account for every
// image taken (a decoder that does not carry the frames' timestamps over): "frames without
// an image: K" stands for them.
//
// What the decoder finished with no image it dropped, or its output passed the image over:
// every frame handed to it, in a run that went through, and in a run that stopped early
// every frame before the last one handed to it whose image was not on its way to the sink,
// but those it still held where it stopped (above).
std::string DecodeSummary(const DecodeOutcome& outcome);

// Frame indices in increasing order as ranges: "0-9, 12, 15-17"; past 20 ranges, the rest
// are counted (", ... 42 more").
std::string FrameRanges(const std::vector<long>& frames);

// The name of a reader kind ("FifoReader"), or "no reader kind" for a number that is none.
std::string ReaderKindName(int kind);
