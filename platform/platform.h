// All of the platform layer at once.
#pragma once

#include "platform/dirlist.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/fsops.h"
#include "platform/loader.h"
#include "platform/result.h"
#include "platform/sysinfo.h"
#include "platform/utf.h"
#include "platform/volumes.h"
#include "platform/wildcard.h"
