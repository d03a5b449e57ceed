#include "tarn/recording/record_file_writer.hpp"

#include <cerrno>
#include <string>

#include "tarn/engine/reports.hpp"
#include "tarn/recording/record_replay_method.hpp"

namespace {

constexpr const char* NotInitialized = "A TARNRRMFileWriter has not been initialized.";

void completion(void* args) {
    TARNRecordReplayMethod::CallbackWriter(static_cast<AsyncWriteArgs*>(args));
}

}  // namespace

TARNRRMFileWriter::TARNRRMFileWriter() {
    SetErrorDisplayFunction(rrmErrorReportFunc);
}

bool TARNRRMFileWriter::Open(const char* filePath, TARNRecordReplayMethod* owner, int mode) {
    method = owner;
    path = filePath != nullptr ? filePath : "";
    SetAfterWriteCallback(completion);
    if (TARNFileWriter::Open(filePath, mode)) {
        if (method != nullptr) method->recordFileOpened(*this);
        return true;
    }
    if (method != nullptr) {
        const int error = errno;
        const std::string prefix = std::string("Failed to create record file ") + path.c_str() + ": ";
        errno = error;
        method->recordFileFailed(*this, errorText(prefix.c_str()).c_str(), true);
    }
    return false;
}

bool TARNRRMFileWriter::Write(const void* data, int size, TARNIOElt* element) {
    if (method == nullptr) {
        if (element == nullptr) return TARNFileWriter::Write(data, size, nullptr);
        TARN::ReportError(NotInitialized, 0);
        return false;
    }
    // A file that was never created, or whose last write failed, takes nothing more: after
    // a cut record, whatever followed would be read from the wrong place.
    bool written = false;
    if (IsOpen() && !writeFailed) {
        written = TARNFileWriter::Write(data, size, nullptr);
        // The write of its element ends a record: what the record left in the buffer goes
        // out now, so that a failure is known while the record is being counted.
        if (written && element != nullptr) written = flushPending();
    }
    if (!written) method->recordWriteFailures.fetch_add(1);
    if (element != nullptr && afterWrite != nullptr) afterWrite(new AsyncWriteArgs{method, element});
    return written;
}

void TARNRRMFileWriter::ShowError() const {
    if (method == nullptr) {
        TARNFileWriter::ShowError();
        return;
    }
    const int error = errno;
    const std::string prefix = std::string("Failed to write record file ") + path.c_str() + ": ";
    errno = error;
    method->recordFileFailed(*this, errorText(prefix.c_str()).c_str(), false);
}

void TARNRRMFileWriter::rrmErrorReportFunc(const char* message) {
    TARNPrivate::Report(message, 2, 1, true);
}

TARNRRMFileReader::TARNRRMFileReader() {
    SetErrorDisplayFunction(rrmErrorReportFunc);
}

void TARNRRMFileReader::rrmErrorReportFunc(const char* message) {
    TARNPrivate::Report(message, 2, 1, true);
}

void TARNRecordReplayMethod::CallbackWriter(AsyncWriteArgs* args) {
    if (args == nullptr) return;
    if (args->method == nullptr) {
        TARN::ReportError(NotInitialized, 0);
    } else if (args->element != nullptr) {
        args->method->Unlock(*args->element);
    }
    delete args;
}
