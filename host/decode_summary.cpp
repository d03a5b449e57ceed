#include "decode_summary.hpp"

#include <algorithm>
#include <sstream>

namespace {

constexpr size_t RangesShown = 20;

std::string Frames(const std::vector<long>& frames) {
    return (frames.size() == 1 ? "frame " : "frames ") + FrameRanges(frames);
}

}  // namespace

std::string FrameRanges(const std::vector<long>& frames) {
    std::string text;
    size_t ranges = 0;
    for (size_t i = 0; i < frames.size();) {
        size_t last = i;
        while (last + 1 < frames.size() && frames[last + 1] == frames[last] + 1) ++last;
        if (ranges == RangesShown) {
            text += ", ... " + std::to_string(frames.size() - i) + " more";
            break;
        }
        text += (ranges++ ? ", " : "") + std::to_string(frames[i]);
        if (last > i) text += "-" + std::to_string(frames[last]);
        i = last + 1;
    }
    return text;
}

std::string ReaderKindName(int kind) {
    static const char* const names[] = {"FifoReader", "NeverSkippingReader", "LastOrNextReader",
                                        "Wait4NextReader", "SamplingReader"};
    return kind >= 0 && kind < 5 ? names[kind] : "no reader kind";
}

std::string DecodeSummary(const DecodeOutcome& outcome) {
    using Image = DecodeOutcome::Image;
    using Input = DecodeOutcome::Input;
    auto image = [&](long frame) {
        return frame < static_cast<long>(outcome.frameImages.size())
                   ? outcome.frameImages[static_cast<size_t>(frame)]
                   : Image::None;
    };
    auto passageOf = [&](long frame) {
        return frame < static_cast<long>(outcome.frameInputs.size())
                   ? outcome.frameInputs[static_cast<size_t>(frame)]
                   : Input::HandedOn;
    };
    // The frames the lines below look up, sorted once: a long capture names many.
    auto sorted = [](std::vector<long> frames) {
        std::sort(frames.begin(), frames.end());
        return frames;
    };
    const std::vector<long> imagesPassedOver = sorted(outcome.imagesPassedOver);
    const std::vector<long> imagesInFlight = sorted(outcome.imagesInFlight);
    auto among = [](const std::vector<long>& frames, long frame) {
        return std::binary_search(frames.begin(), frames.end(), frame);
    };
    const bool decoderStopped = outcome.stoppedEarly && outcome.decoderStopped;
    long accounted = 0;
    // The last frame handed to the decoder: it finished with every one before it.
    long decoderAt = -1;
    // The decoder finishes with the frames in order: an image published, or passed over by
    // its output, tells that every frame before it is through. What it was handed after the
    // last such frame it may still have held when it stopped, the frame it was at and the
    // frames it kept for a later one to judge (a run's first frame, the first of a new image).
    long lastThrough = -1;
    for (long frame = 0; frame < outcome.framesRead; ++frame) {
        const bool imaged = image(frame) != Image::None;
        if (imaged) ++accounted;
        if (imaged || passageOf(frame) == Input::HandedOn) decoderAt = frame;
        if (imaged || among(imagesPassedOver, frame)) lastThrough = frame;
    }
    // Each frame read that gave no image, by what became of it. The decoder skips the first
    // frames it is handed, which are the first read only when its input passes none over.
    // Of a run that stopped early, the frame the decoder was at and the images on their way
    // to the sink were not through; those after a decoder that stopped never reached it.
    std::vector<long> skipped, lapped, jumped, subsampled, dropped, passedImages, notWritten, left,
        notReached;
    std::vector<long> heldAtStop, lappedAfterStop, unreadAfterStop;
    long handedOn = 0;
    for (long frame = 0; frame < outcome.framesRead; ++frame) {
        const Image got = image(frame);
        const Input passage = got != Image::None ? Input::HandedOn : passageOf(frame);
        if (passage == Input::HandedOn) ++handedOn;
        switch (got) {
            case Image::Written:
                break;
            case Image::NotWritten:
                notWritten.push_back(frame);
                break;
            case Image::Left:
                left.push_back(frame);
                break;
            case Image::None:
                if (passage == Input::Lapped)
                    (decoderStopped && frame > decoderAt ? lappedAfterStop : lapped).push_back(frame);
                else if (passage == Input::ReaderKind)
                    jumped.push_back(frame);
                else if (passage == Input::Subsampling)
                    subsampled.push_back(frame);
                else if (passage == Input::Unread)
                    (decoderStopped ? unreadAfterStop : notReached).push_back(frame);
                else if (handedOn <= outcome.skippedAtStart)
                    skipped.push_back(frame);
                else if (among(imagesPassedOver, frame))
                    passedImages.push_back(frame);
                else if (decoderStopped && frame > lastThrough && frame <= decoderAt)
                    heldAtStop.push_back(frame);
                else if (outcome.stoppedEarly && (frame == decoderAt || among(imagesInFlight, frame)))
                    notReached.push_back(frame);
                else
                    dropped.push_back(frame);
                break;
        }
    }
    const size_t passedOver = lapped.size() + jumped.size() + subsampled.size();
    // The frames are known by their images only when every image taken is one of a frame
    // read (a decoder that does not carry the timestamps over breaks the link).
    const bool known = accounted == outcome.imagesTaken;

    std::ostringstream summary;
    summary.precision(3);
    summary << std::fixed << "frames read: " << outcome.framesRead << "\n";
    if (outcome.outputAsked)
        summary << "images written: " << outcome.written << "\n";
    else
        summary << "images decoded: " << outcome.written
                << "\nimages written: 0 (neither --out nor --raw was given)\n";
    // The counts say what the lines below them say, frame by frame; each is there when it
    // counts something, but the decoder's drops always are.
    auto count = [&](const char* what, size_t frames) {
        if (frames > 0) summary << what << ": " << frames << "\n";
    };
    if (known) {
        count("frames skipped", skipped.size());
        count("frames passed over by the decoder's input", passedOver);
        summary << "frames dropped: " << dropped.size() << "\n";
        count("images passed over by the decoder's output", passedImages.size());
        count("frames decoded, not written", notWritten.size() + left.size());
        count("frames not written, the decoder stopped first",
              heldAtStop.size() + lappedAfterStop.size() + unreadAfterStop.size());
        count("frames not written, the run stopped first", notReached.size());
    } else {
        // Why the others gave none cannot be told apart.
        count("frames decoded, not written",
              static_cast<size_t>(std::max(outcome.imagesTaken - outcome.written, 0L)));
        count("frames without an image",
              static_cast<size_t>(std::max(outcome.framesRead - outcome.imagesTaken, 0L)));
    }
    summary << "ms per frame: "
            << (outcome.framesRead > 0 ? 1000.0 * outcome.seconds / static_cast<double>(outcome.framesRead)
                                       : 0.0)
            << "\n";
    if (!known) return summary.str();

    const std::string input = outcome.input + ".";
    const std::string byInput = " passed over by the decoder's input: ";
    if (!skipped.empty())
        summary << Frames(skipped) << " skipped: the decoder skips the first " << outcome.skippedAtStart
                << " frames handed to it in a run (--set skip_first_frames=false keeps them)\n";
    if (!lapped.empty())
        summary << Frames(lapped) << byInput << "the source wrote over "
                << (lapped.size() == 1 ? "it" : "them") << " on its ring before the input took "
                << (lapped.size() == 1 ? "it" : "them") << "; the ring of " << outcome.sourceOutput
                << " counted " << outcome.overflows
                << (outcome.overflows == 1 ? " overflow (" : " overflows (") << input
                << "readerType=" << outcome.readerType << ", a " << ReaderKindName(outcome.readerType)
                << ", lets the source go on)\n";
    if (!jumped.empty())
        summary << Frames(jumped) << byInput << "its reader jumped to newer frames (" << input
                << "readerType=" << outcome.readerType << ", a " << ReaderKindName(outcome.readerType)
                << ")\n";
    if (!subsampled.empty())
        summary << Frames(subsampled) << byInput << "it hands on one frame in " << outcome.inputSubsampling
                << " (" << input << "subsampling=" << outcome.inputSubsampling << ")\n";
    const std::string outputSetting =
        outcome.output + ".subsampling=" + std::to_string(outcome.outputSubsampling);
    if (!dropped.empty()) summary << Frames(dropped) << " dropped by the decoder: its reports say why\n";
    if (!passedImages.empty())
        summary << Frames(passedImages)
                << " decoded, the images passed over by the decoder's output: it publishes "
                << "one image in " << outcome.outputSubsampling << " (" << outputSetting << ")\n";
    if (!notWritten.empty()) summary << Frames(notWritten) << " decoded, not written: the write failed\n";
    if (!left.empty())
        summary << Frames(left) << " decoded, not written: the run stopped at a failed write\n";
    // Where the decoder stopped, and what it never reached: a stopped component holds back
    // no writer, whatever its reader kind.
    const std::string stoppedAt =
        decoderAt >= 0 ? "at frame " + std::to_string(decoderAt) : "before it took a frame";
    if (!heldAtStop.empty())
        summary << Frames(heldAtStop) << " not written: the decoder stopped while it held "
                << (heldAtStop.size() == 1 ? "it" : "them") << " (its reports say why)\n";
    if (!lappedAfterStop.empty()) {
        const bool one = lappedAfterStop.size() == 1;
        summary << Frames(lappedAfterStop) << " not written: the decoder had stopped " << stoppedAt
                << ", and the source wrote over " << (one ? "it" : "them")
                << " on its ring (a stopped component holds back no writer)";
        if (lapped.empty())
            summary << "; the ring of " << outcome.sourceOutput << " counted " << outcome.overflows
                    << (outcome.overflows == 1 ? " overflow" : " overflows");
        summary << "\n";
    }
    if (!unreadAfterStop.empty())
        summary << Frames(unreadAfterStop) << " not written: the decoder had stopped " << stoppedAt << "\n";
    if (!notReached.empty()) summary << Frames(notReached) << " not written: the run stopped first\n";
    return summary.str();
}
