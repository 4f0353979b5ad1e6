// Fills the interface-text table from "interfacetext.chump" or its text twin in the "data" source.
#pragma once

#include "core/interfacetext/InterfaceText.h"

// Reads the chunked file, else the text file of the same name; every top-level tag becomes the
// text of its key. Each failure is reported to the engine log; a table left empty makes every
// key show itself.
void LoadInterfaceTextFiles(InterfaceTextDB& table);
// Makes the process's table (InterfaceTextDB::Instance) load from those files on first use.
void UseInterfaceTextFiles();
