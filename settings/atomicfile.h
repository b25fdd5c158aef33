// Replacing a file's whole content so that a crash, a full disk or a failing write never leaves a half-written
// file: the content goes to a new temporary file beside the target, is flushed, and is renamed over the target.
#pragma once

#include <cstddef>
#include <string>

#include "platform/result.h"

// Writes size bytes as the new content of fileName. The temporary file is created exclusively (no link is
// followed) with mode; on any failure it is removed and fileName is left as it was. A symbolic link under
// fileName is replaced, never written through.
platform::TResult ReplaceFileContent(const std::string &fileName, const void *data, size_t size, unsigned mode = 0600);
