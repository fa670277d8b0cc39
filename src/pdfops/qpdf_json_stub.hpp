// Forced in front of every source by the clang build: qpdf 11.3's JSON.hh holds a vector of the
// class it is still defining, which clang rejects with libstdc++ 12 in C++20 and later. qpdf's
// other headers only declare functions that return it, so a declaration is enough.
#pragma once

#ifndef JSON_HH
#define JSON_HH
class JSON;
#endif
