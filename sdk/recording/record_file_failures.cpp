// What the record side makes of its files' failures: a record counts only when every write
// of it reached the file, and a file that could not be created, or that stopped taking
// writes, is reported once, naming it, and ends the recording.
#include "tarn/recording/record_replay_method.hpp"

void TARNRecordReplayMethod::recordFileFailed(const TARNRRMFileWriter& writer, const char* text,
                                              bool opening) {
    TARNMutexGuard guard(recordFileLock);
    // The first failure is the one to tell: what follows it (a close of the file cut short,
    // failing for the same reason) adds nothing.
    if (!recordFileFailure.IsEmpty()) return;
    recordFileFailure = text;
    recordFileFailureWriter = &writer;
    recordFileFailureOpening = opening;
}

void TARNRecordReplayMethod::recordFileOpened(const TARNRRMFileWriter& writer) {
    // A method may try one path and then another: only a file that stays unopened stops it.
    TARNMutexGuard guard(recordFileLock);
    if (recordFileFailureWriter != &writer || !recordFileFailureOpening) return;
    recordFileFailure = "";
    recordFileFailureWriter = nullptr;
}

void TARNRecordReplayMethod::countRecord(unsigned int failuresBefore) {
    if (recordWriteFailures.load() == failuresBefore) ++recordCount;
}

TARNStackedString<40> TARNRecordReplayMethod::takeRecordFileFailure() {
    TARNMutexGuard guard(recordFileLock);
    TARNStackedString<40> failure = recordFileFailure;
    recordFileFailure = "";
    recordFileFailureWriter = nullptr;
    return failure;
}

void TARNRecordReplayMethod::stopOnRecordFileFailure() {
    const TARNStackedString<40> failure = takeRecordFileFailure();
    if (!failure.IsEmpty()) Error(failure.c_str(), 2, 0);
}
