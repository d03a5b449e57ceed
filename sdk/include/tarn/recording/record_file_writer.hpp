// The files of record and replay methods: a file writer whose write completion gives the
// recorded element back, and a reader, both reporting their errors to the engine.
#pragma once

#include "tarn/runtime/file_reader.hpp"
#include "tarn/runtime/file_writer.hpp"

class TARNIOElt;
class TARNRecordReplayMethod;

// What one write hands to its completion.
struct AsyncWriteArgs {
    TARNRecordReplayMethod* method;
    TARNIOElt* element;
};

// Bound to a method (by Open), the writer tells the method of each failure: a file that
// could not be created, a write that did not reach the file. A failed write may have cut a
// record short, and whatever followed it would be read from the wrong place: from then on
// the writer writes nothing into the file until it is opened again, and each write it
// refuses still calls the completion. A record is known whole when the write that carries
// its element returns: that write sends what the record left in the buffer to the system
// (so a record costs at least one write call).
class TARNRRMFileWriter : public TARNFileWriter {
  public:
    TARNRRMFileWriter();

    // Binds the writer to `method` (whose elements its completions give back) and opens. A
    // file that cannot be opened is told to the method, which reports it with the system's
    // reason and stops recording.
    bool Open(const char* path, TARNRecordReplayMethod* method, int mode);
    using TARNFileWriter::Open;
    // Writes `size` bytes; then, for an element, gives it back (a trigger-buffer copy is
    // marked written) whether the write succeeded or not. A writer bound to no method
    // reports "A TARNRRMFileWriter has not been initialized." and writes nothing (false):
    // nobody would give the element back, so it stays with the caller.
    bool Write(const void* data, int size, TARNIOElt* element);
    // Bound to a method, the failure goes to the method, which reports it naming the file;
    // otherwise it is shown as any file writer shows it.
    void ShowError() const override;

    static void rrmErrorReportFunc(const char* message);

    // The owning method; null until Open binds one.
    TARNRecordReplayMethod* method = nullptr;
    // The path last opened, for the reports of its failures.
    TARNStackedString<40> path;
};

class TARNRRMFileReader : public TARNFileReader {
  public:
    TARNRRMFileReader();

    static void rrmErrorReportFunc(const char* message);
};
