// Writes a ZIP archive in the packed form of a pack: "QVPAK1" and every byte inverted.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: packform <archive.zip> <packed output>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "packform: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each byte is inverted on its own, so inverting every byte after the six-byte magic gives the
    // archive back unchanged.
    for (char& c : bytes)
        c = static_cast<char>(~static_cast<unsigned char>(c));
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << "QVPAK1" << bytes;
    out.close();
    // Checked after close so that a failed open, a failed write or a failed final flush all end
    // here.
    if (!out)
    {
        std::fprintf(stderr, "packform: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
