#include "tools/gusplay/stems.h"

#include <cstdio>

#include "host/files/output_file.h"

namespace qex::gusplay {

namespace {

std::string Safe(const std::string& text) {
  std::string out;
  bool gap = false;
  for (const char c : text) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    if (!kept) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += '-';
    gap = false;
    out += c;
  }
  // Not a hidden file, and no name of dots alone.
  while (!out.empty() && (out.front() == '.' || out.front() == '-')) out.erase(0, 1);
  while (!out.empty() && (out.back() == '.' || out.back() == '-')) out.pop_back();
  return out;
}

}  // namespace

std::string FileNameTitle(const std::string& title, const std::filesystem::path& module) {
  std::string name = Safe(title);
  if (name.empty()) name = Safe(module.stem().string());
  return name.empty() ? "module" : name;
}

bool StemsWriter::Open(const std::filesystem::path& directory, const std::string& title,
                       int channels, const std::filesystem::path& module, std::string* reason) {
  std::vector<host::RunFile> outputs;
  for (int c = 1; c <= channels; ++c) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02d-", c);
    outputs.push_back({"--stems", directory / (prefix + title + ".wav")});
  }
  outputs.push_back({"--stems", directory / ("mix-" + title + ".wav")});
  if (const std::string clash = host::OutputClash({{"the module", module}}, outputs);
      !clash.empty()) {
    *reason = clash;
    return false;
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    auto wav = std::make_unique<host::WavFileWriter>(outputs[i].path);
    if (!wav->Open(reason)) {
      Abandon();
      return false;
    }
    if (i + 1 < outputs.size()) {
      channels_.push_back(std::move(wav));
    } else {
      mix_ = std::move(wav);
    }
  }
  return true;
}

void StemsWriter::WriteParts(const std::int32_t* parts, std::size_t frames) {
  constexpr std::size_t kParts = machine::gf1::kPartCount;
  block_.resize(2 * frames);
  for (std::size_t c = 0; c < channels_.size(); ++c) {
    // Channel c plays on voice c. One voice's sum fits 16 bits (a sample of at most 2^15 in
    // magnitude times a gain below 1), and a part between two chip frames lies between theirs.
    for (std::size_t f = 0; f < frames; ++f) {
      block_[2 * f] = static_cast<std::int16_t>(parts[f * 2 * kParts + 2 * c]);
      block_[2 * f + 1] = static_cast<std::int16_t>(parts[f * 2 * kParts + 2 * c + 1]);
    }
    channels_[c]->WriteFrames(block_.data(), frames);
  }
}

bool StemsWriter::Failed() const {
  if (mix_ != nullptr && mix_->Failed()) return true;
  for (const auto& channel : channels_)
    if (channel->Failed()) return true;
  return false;
}

bool StemsWriter::Finish(std::string* reason) {
  // One file that cannot be written and none is: the set is whole or not there.
  for (auto& wav : channels_) {
    if (!wav->Finish(reason)) {
      Abandon();
      return false;
    }
  }
  if (mix_ && !mix_->Finish(reason)) {
    Abandon();
    return false;
  }
  return true;
}

void StemsWriter::Abandon() {
  for (auto& wav : channels_) wav->Abandon();
  if (mix_) mix_->Abandon();
}

}  // namespace qex::gusplay
