#pragma once
// Reserving the room for a file's new text before its old text is replaced, so that a full disk
// or a file-size limit fails the write with the old text intact.

#include <sys/types.h>

namespace trassel {

// Makes sure the first `size` bytes of the open regular file can be written without running out
// of room or past the file-size limit; returns 0 or the error number (EFBIG for a size the limit
// would cut). The file keeps its text; it may grow to `size`, and keeps its old length on failure.
int reserve_room(int fd, off_t size);

// The way of reserving where the file system cannot allocate ahead: the file is grown to `size`
// with zeros, and cut back to its old length when that fails.
int grow_with_zeros(int fd, off_t size);

}  // namespace trassel
