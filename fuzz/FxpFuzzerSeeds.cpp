// Writes a starting corpus for fxp_fuzzer: for every effect shape, the program and
// bank files the driver makes, each prefixed with the shape's byte.

#include "FxpFuzzerEffect.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    fxpfuzzer::FuzzEffect effect;
    for (int shape = 0; shape < fxpfuzzer::numShapes; ++shape)
    {
        d1tandem::VSTPlugIn& plugIn = effect.plugInOfShape(shape);
        for (const bool bank : {false, true})
        {
            std::size_t size = 0;
            std::uint8_t* data = bank ? plugIn.createFXB(size) : plugIn.createFXP(size);
            const std::string path = std::string(argv[1]) + "/shape" + std::to_string(shape) + (bank ? ".fxb" : ".fxp");
            std::FILE* file = std::fopen(path.c_str(), "wb");
            if (file == nullptr)
                return 1;
            const unsigned char prefix = static_cast<unsigned char>(shape);
            std::fwrite(&prefix, 1, 1, file);
            std::fwrite(data, 1, size, file);
            std::fclose(file);
            delete[] data;
        }
    }
    return 0;
}
