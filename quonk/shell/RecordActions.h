#pragma once

#include "quonk/platform/RecordingSource.h"

class AccountPrompter;

// The recording commands: one recording at a time, whose clip is uploaded.
namespace Actions {

// Once at start-up. No source: this desktop has none, and recording says so.
void setUpRecording(RecordingSource* source, AccountPrompter* prompter);
// Starts picking and recording; while a recording runs, ends it instead.
// afterMenu: the status menu was open just before.
void record(RecordingSource::Pick pick, bool afterMenu);
void stopRecording();

} // namespace Actions
