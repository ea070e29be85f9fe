// A program that says which file descriptors it was started with, for the
// tests of what Nimbra's children inherit: one line, "descriptors" and the
// open descriptor numbers in increasing order ("descriptors 0 1 2"), then
// status 0. The descriptor it reads the list through is left out.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main() {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return 1;
    const int own = dirfd(folder);
    std::vector<int> open;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        const int descriptor = std::atoi(entry->d_name);
        if (descriptor != own) open.push_back(descriptor);
    }
    closedir(folder);
    std::sort(open.begin(), open.end());
    std::string line = "descriptors";
    for (const int descriptor : open) line += " " + std::to_string(descriptor);
    std::puts(line.c_str());
    return 0;
}
