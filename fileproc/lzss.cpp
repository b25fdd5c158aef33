// lzss
