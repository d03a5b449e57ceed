// Detaching an input from an output named by their paths, beside the attach by paths of the
// engine API (TARN::Attach and TARN::Attach2 with paths, engine_graph.hpp).
#pragma once

#include "tarn/engine/engine_graph.hpp"

namespace TARN {
// Detaches the input `inputPath` from the output `outputPath`, each "component.element"
// (the component's name, a point, the element's name). The two are looked up by their paths
// and detached in one change of the graph: no other change (a component re-creating its
// elements in Dynamic(), a destruction) comes between the look-up and the detach.
//
// The way to disconnect another component's input. A reference to another component's
// input or output (Component(name)->Input("in")) holds only until that component re-creates
// its elements; TARN::Detach(output, input) with a reference gone by then refuses, with a
// report, and detaches nothing.
//
// True when the input read that output and is detached now. False, with an error report,
// when a path names no output or input, or the input does not read that output.
bool Detach(const char* outputPath, const char* inputPath);
}  // namespace TARN
