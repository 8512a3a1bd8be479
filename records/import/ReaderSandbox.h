#pragma once
// The reader libraries run in a child process: one that crashes, asserts or
// loops on a damaged file (freexl reads past its buffers, orcus asserts on a
// bad character reference) then gives a "damaged file" error instead of
// taking the program down.
#include "records/import/SheetReader.h"

#include <functional>
#include <vector>

namespace sheetread {

// Runs READ in a child process and takes its sheets back through a pipe;
// READER names it in the error when the child stopped. The child's
// ReadError comes back as it was, any other exception as Damaged.
std::vector<Sheet> readInChild(const char *reader, const std::function<std::vector<Sheet>()> &read);

// Runs CHECK in a child process; its small result comes back as the exit
// status, and a child that crashed or asserted gives -1.
int inChild(const std::function<int()> &check);

} // namespace sheetread
