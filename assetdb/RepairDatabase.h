// VLXTaskRepairDatabase: brings the asset index back in line with the asset folders on disk.
#pragma once

#include "assetdb/Task.h"

// Repair in one of three modes. Normal and extended drop copies whose files are gone, add the
// asset folders of every location that the index does not know, re-read the assets whose folders
// changed and work out the dependency states again; extended also rebuilds the obsolete relations
// and the dependency table from the configurations and resets the download-station state. The
// patcher mode looks only at built-in content: it drops and adds built-in copies and re-reads the
// changed built-in assets that have no local copy, counting them instead of reporting each.
// Each record step holds the database lock; the task's cancel flag skips the remaining steps.
class VLXTaskRepairDatabase : public VLXTaskThread {
public:
    enum Mode : int { kNormal = 0, kExtended = 1, kPatcher = 2 };

    explicit VLXTaskRepairDatabase(int mode) : mode_(mode) {}
    void Run() override;
    int Mode() const { return mode_; }

private:
    int mode_;
};

// True while a repair runs in this process (only one runs at a time).
bool VLXIsRepairRunning();
