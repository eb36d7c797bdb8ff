#ifndef TV_ZOLT_SAFEFILE_H
#define TV_ZOLT_SAFEFILE_H

#include <cstddef>
#include <string>

// Reading the files that scripts come from. Their names come from scripts
// and list files, so a name may lead to a device, a FIFO or a directory:
// only regular files are read, opened without blocking and up to a size.
namespace ZOLT
{

// An open descriptor of the regular file Path, or -1 (with the reason in
// *pWhy when given) when it cannot be opened, is no regular file or is
// longer than MaxSize bytes.
int OpenRegularFile(const char* Path, size_t MaxSize, std::string* pWhy = nullptr);
// The whole content of such a file; false (with the reason) otherwise.
bool ReadRegularFile(const char* Path, size_t MaxSize, std::string& Out, std::string* pWhy = nullptr);

} // namespace ZOLT

#endif
