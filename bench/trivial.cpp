// The floor that lcdshell's memory is set against: the C++ runtime with
// iostream, one line out, and a wait for a key (a line, as the terminal is
// left in its normal mode).

#include <iostream>

int main()
{
    std::cout << "trivial: press Enter" << std::endl;
    std::cin.get();
}
