/*
 * Carries each step of a run over the list of outputs, and on a failure undoes what the other
 * outputs had begun.
 */
#include "host/run/run_outputs.h"

namespace qex::host {

bool RunOutputs::Open(std::string* error) {
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    // If the third output refuses, the loop below abandons the second, then the first; the one
    // that refused is not called again.
    if (outputs_[i]->Open(error)) continue;
    while (i-- > 0) outputs_[i]->Abandon();
    return false;
  }
  return true;
}

void RunOutputs::Connect(RunSession& session) {
  for (const std::unique_ptr<RunOutput>& output : outputs_) output->Connect(session);
}

void RunOutputs::Disconnect() {
  for (const std::unique_ptr<RunOutput>& output : outputs_) output->Disconnect();
}

bool RunOutputs::Finish(std::string* error) {
  for (const std::unique_ptr<RunOutput>& output : outputs_) {
    if (output->Finish(error)) continue;
    // Reaches the outputs already finished and those not yet tried, so an output's Abandon has to
    // work in either state.
    Abandon();
    return false;
  }
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    if (outputs_[i]->PutInPlace(error)) continue;
    while (++i < outputs_.size()) outputs_[i]->Abandon();
    return false;
  }
  return true;
}

bool RunOutputs::AnyFailed() const {
  for (const std::unique_ptr<RunOutput>& output : outputs_)
    if (output->Failed()) return true;
  return false;
}

void RunOutputs::Abandon() {
  for (const std::unique_ptr<RunOutput>& output : outputs_) output->Abandon();
}

}  // namespace qex::host
