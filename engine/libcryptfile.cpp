// libcryptfile.so: the engine, random pool, hash and platform code linked whole; cryptfile.map keeps only the nine
// API functions visible.  This file only gives the shared library a source of its own.
#include "vltra/cryptfile.h"
