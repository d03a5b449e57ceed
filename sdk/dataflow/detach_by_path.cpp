#include "tarn/dataflow/detach_by_path.hpp"

#include <cstring>
#include <optional>

#include "engine/kernel_change.hpp"
#include "tarn/dataflow/component.hpp"
#include "tarn/dataflow/input.hpp"
#include "tarn/dataflow/output.hpp"
#include "tarn/engine/reports.hpp"
#include "tarn/runtime/stacked_string.hpp"

namespace {

// Splits "module.element" at the first point (an output's own name may hold points); false
// when either part is empty.
bool splitPath(const char* path, TARNStackedString<40>& module, TARNStackedString<40>& element) {
    if (path == nullptr) return false;
    const char* point = std::strchr(path, '.');
    if (point == nullptr || point == path || point[1] == '\0') return false;
    module.init(static_cast<int>(point - path), path);
    element = point + 1;
    return true;
}

bool refuse(const char* outputPath, const char* inputPath, const char* reason) {
    TARNStackedString<40> message("Can't detach ");
    message += inputPath != nullptr ? inputPath : "";
    message += " from ";
    message += outputPath != nullptr ? outputPath : "";
    message += ": ";
    message += reason;
    TARN::ReportError(message.c_str(), 0);
    return false;
}

}  // namespace

namespace TARN {

// Inside one change bracket: the kernel holds its graph still from the look-up to the end of
// the detach, which it takes as a change of its own within this one.
bool Detach(const char* outputPath, const char* inputPath) {
    TARNStackedString<40> writerName, outputName, readerName, inputName;
    if (!splitPath(outputPath, writerName, outputName) || !splitPath(inputPath, readerName, inputName))
        return refuse(outputPath, inputPath, "a path is \"module.element\".");
    // A kernel that takes no change from this thread refuses the bracket with an error: the
    // detach answers false, having touched nothing.
    std::optional<TARNPrivate::KernelChange> change;
    try {
        change.emplace("Detaching an input by path");
    } catch (int) {
        return false;
    }
    TARNComponent* writer = Component(writerName.c_str());
    TARNComponent* reader = Component(readerName.c_str());
    if (writer == nullptr || reader == nullptr || !writer->HasOutput(outputName.c_str()) ||
        !reader->HasInput(inputName.c_str()))
        return refuse(outputPath, inputPath, "no such output or input.");
    TARNOutput& output = writer->Output(outputName.c_str());
    TARNInput& input = reader->Input(inputName.c_str());
    if (input.ConnectedOutput() != &output) return refuse(outputPath, inputPath, "the input does not read that output.");
    return Detach(output, input);
}

}  // namespace TARN
