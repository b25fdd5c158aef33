// SHA-1 and MD5 over libmd.
