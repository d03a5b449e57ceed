/*
 * Turns the arguments after "decode" into a DecodeOptions and holds the help text.
 * ParseDecodeOptions reads the arguments left to right: a word not starting with "--" is the
 * capture, --overwrite and --verbose set flags, and the other options take a value from after "="
 * or from the next argument. Trimmed and parseLimit clean up the values of --set and --limit. The
 * first error found ends the parse, so `options` may then hold the settings read before it.
 */
#include "decode_options.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// A value without the blanks around it (spaces, tabs, ends of line): " 2" is 2 wherever a
// value is read, as a person means it.
std::string Trimmed(const std::string& text) {
    // When the text is all blanks or empty, it answers "". For " 2 ", first and last are both 1,
    // giving substr(1, 1) = "2".
    const char* const blanks = " \t\n\r\f\v";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The frames --limit reads at most: a whole number above 0. False with `error` set.
bool parseLimit(const std::string& text, long& limit, std::string& error) {
    // Only plain digits pass, so "+3", "-3" and "2x" are refused here, and strtol's own acceptance
    // of signs and blanks never comes into play.
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    char* end = nullptr;
    // strtol sets errno only when it fails, so errno is cleared first; otherwise a leftover ERANGE
    // would look like an overflow.
    errno = 0;
    limit = digits ? std::strtol(text.c_str(), &end, 10) : 0;
    // On overflow strtol answers LONG_MAX, so the error names that maximum.
    if (digits && errno == ERANGE) {
        error = "--limit " + text + " is too large: at most " + std::to_string(LONG_MAX) + " frames";
        return false;
    }
    // "0" and "000" parse to 0 and are refused like non-numbers.
    if (!digits || limit <= 0) {
        error = "--limit takes a number of frames above 0, not \"" + text + "\"";
        return false;
    }
    return true;
}

}  // namespace

const char* const DecodeHelp =
    "usage: tarnhost decode CAPTURE [--package PCK] [--set PROPERTY=VALUE]... [--out DIR] [--raw DIR]\n"
    "                       [--overwrite] [--limit N] [--verbose]\n"
    "Decodes a CSI-2 capture file with the decoder of a package, one image per frame.\n"
    "The decoder skips the first 10 frames of a run unless told otherwise: a capture of 10 frames\n"
    "or fewer then gives no image. --set skip_first_frames=false keeps every frame.\n"
    "  --package PCK         the package (default: pixtract_cpu.pck of the build tarnhost belongs to)\n"
    "  --set PROPERTY=VALUE  sets a decoder property, e.g. --set skip_first_frames=false\n"
    "  --out DIR             writes each image as a PNG file (000000.png, ...)\n"
    "  --raw DIR             writes each image's exact rows (000000.raw, ...) and prints a line per image\n"
    "  --overwrite           removes an earlier run's images from DIR first (else the folder is refused)\n"
    "  --limit N             reads at most N frames\n"
    "  --verbose             also prints the components' reports of their life (\"Component X is dead.\")\n"
    "A folder the run makes is removed again when no image came out.\n"
    "Exit status: 0 when the capture was decoded into at least one image; 1 on any error (one line\n"
    "says which); 130 or 143 when SIGINT or SIGTERM stopped the run: the images written until then\n"
    "are whole, and no cut file is left under an image's name. A second signal ends the run at once.\n";

bool ParseDecodeOptions(const std::vector<std::string>& arguments, DecodeOptions& options,
                        std::string& error) {
    // Reset so that nothing from an earlier use of `options` carries over.
    options = DecodeOptions{};
    bool haveCapture = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An option's value is read before this check, so "--out --help" names a folder "--help"
        // and does not ask for help.
        if (argument == "--help" || argument == "-h") {
            options = DecodeOptions{};
            options.help = true;
            return true;
        }
        // A single "-" or a "-x" other than "-h" is taken as the capture.
        if (argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
            if (haveCapture) {
                error = "unexpected argument \"" + argument + "\": decode takes one capture";
                return false;
            }
            options.capture = argument;
            haveCapture = true;
            continue;
        }
        // Only the first '=' splits, so "--out=a=b" gives name "--out" and value "a=b".
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        std::string value;
        if (name == "--overwrite" || name == "--verbose") {
            if (equals != std::string::npos) {
                error = name + " takes no value";
                return false;
            }
            (name == "--overwrite" ? options.overwrite : options.verbose) = true;
            continue;
        }
        if (name != "--package" && name != "--set" && name != "--out" && name != "--raw" &&
            name != "--limit") {
            error = "unknown option \"" + name + "\"";
            return false;
        }
        // The next argument is taken even when it starts with "--": "--out --raw" sets pngFolder
        // to "--raw".
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            error = name + " needs a value";
            return false;
        }
        // "--out=" and an empty next argument are refused the same as a missing value.
        if (value.empty()) {
            error = name + " needs a value";
            return false;
        }
        if (name == "--package") {
            options.package = value;
        } else if (name == "--out") {
            options.pngFolder = value;
        } else if (name == "--raw") {
            options.rawFolder = value;
        } else if (name == "--limit") {
            if (!parseLimit(Trimmed(value), options.limit, error)) return false;
        } else {
            // The split is at the first '=', so "a=b=c" sets property "a" to "b=c". "x=" keeps an
            // empty value, while "=3" or a text with no '=' is refused.
            const size_t split = value.find('=');
            const std::string property = split == std::string::npos ? "" : Trimmed(value.substr(0, split));
            if (property.empty()) {
                error = "--set takes PROPERTY=VALUE, not \"" + value + "\"";
                return false;
            }
            // A property given twice is kept twice, in order.
            options.settings.emplace_back(property, Trimmed(value.substr(split + 1)));
        }
    }
    if (!haveCapture) {
        error = "decode needs a capture file";
        return false;
    }
    return true;
}
