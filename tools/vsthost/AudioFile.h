#pragma once

#include "TestSignal.h"

#include <string>

/** Reads a WAV, FLAC or any file libsndfile knows as stereo: a mono file is
    duplicated, channels beyond two are dropped. False with a message on failure. */
bool readStereoFile(const std::string& path, StereoBuffer& buffer, std::string& error);

/** Writes 32-bit float WAV, or 24-bit FLAC when the name ends in ".flac". */
bool writeStereoFile(const std::string& path, const StereoBuffer& buffer, std::string& error);
