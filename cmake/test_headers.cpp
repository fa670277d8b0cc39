// The object that carries the test programs' precompiled headers (see tovik_test_headers).
