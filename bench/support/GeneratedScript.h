// The generated script (and its C twin) that the compiler benchmarks measure against gcc.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>

constexpr int kScriptLines = 50000;

// A script of classes with members and methods whose bodies mix declarations,
// assignments, conditions, loops, calls, constants and comments; c selects the
// C twin with the same lines (structs and functions) for the gcc baseline.
inline std::string GenerateScript(bool c, int lineCount = kScriptLines)
{
    std::mt19937 random(1234);
    std::string out;
    int lines = 0;
    int classNumber = 0;
    auto line = [&](const std::string& text) {
        out += text;
        out += '\n';
        ++lines;
    };
    while (lines < lineCount - 12) {
        std::string name = "Unit" + std::to_string(classNumber++);
        if (c) {
            line("struct " + name + " {");
            line("  int speed;");
            line("  float load;");
            line("};");
        } else {
            line("class " + name + " isclass Base");
            line("{");
            line("  public int speed = 0;");
            line("  float load;");
        }
        for (int f = 0; f < 4 && lines < lineCount - 12; ++f) {
            std::string fn = c ? "int " + name + "_run" + std::to_string(f) + "(int a, int b)"
                               : "  public int Run" + std::to_string(f) + "(int a, int b)";
            line(fn);
            line("  {");
            line("    int i;");
            line("    int total = 0; // running sum");
            line(c ? "    for (i = 0; i < a; i++) {" : "    for (i = 0; i < a; i++) {");
            line("      total = total + i * " + std::to_string(random() % 100) + " - (b >> 2);");
            line(c ? "      if (total > 1000 && b != 0) total = total / b;"
                   : "      if (total > 1000 and b != 0) total = total / b;");
            line("    }");
            line("    /* a comment */");
            line(c ? "    while (total < 10) total = total + 3;" : "    while (total < 10) total = total + 3;");
            line(c ? "    const char* s = \"label\";" : "    string s = \"label\" + total;");
            line("    return total;");
            line("  }");
        }
        if (!c)
            line("};");
    }
    while (lines < lineCount)
        line(c ? "/* padding */" : "// padding");
    if (!c)
        out = "class Base { };\n" + out;
    return out;
}

// The C twin written to a temporary file for gcc, removed again afterwards.
struct CTwinFile {
    std::string path;
    bool ok = false;

    CTwinFile()
    {
        char name[] = "/tmp/velmar-bench-XXXXXX.c";
        const int fd = mkstemps(name, 2);
        if (fd < 0)
            return;
        path = name;
        const std::string source = GenerateScript(true);
        ok = write(fd, source.data(), source.size()) == ssize_t(source.size());
        close(fd);
    }
    ~CTwinFile()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
    // The baseline command: gcc checking the syntax only.
    std::string GccCommand() const { return "gcc -fsyntax-only -w " + path; }
};
