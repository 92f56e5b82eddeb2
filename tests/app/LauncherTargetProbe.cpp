// Stands in for one of the programs `modfactura` becomes: writes its
// arguments, element 0 included, each ended by a NUL, to its standard output
// and ends with a status of its own, which the caller must get back.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i)
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, stdout);
    return 42;
}
