#pragma once
// The outputs of a run (the WAV file, the GF1 trace, the frame log, the frame dumps, the
// recording) as one list, so that a run begins and ends its outputs in one loop each, whatever
// it writes. An output's life:
//
//   Open        before the run and before anything else is written: creates its temporary
//               file (or its directory). A refusal comes with a one-line reason, and the run
//               does not start.
//   Connect     hooks it to the run's machine: a display observer, a receiver of sound, a watch
//               on the bus. The session outlives the hook.
//   Disconnect  after the run, while the machine is still there: unhooks it.
//   Finish      the run ended: completes the output, everything but its name (the file stays
//               under its temporary name). False with a one-line reason naming the file and the
//               system's cause.
//   PutInPlace  once every output finished: the output takes its name (a rename). False with a
//               reason.
//   Abandon     the run was cut short (a signal) or did not start, or another output failed:
//               removes what the output had begun; what is whole already stays (the frames
//               dumped so far).
//
// A run's outputs are one set: they all take their names or none does. The list finishes every
// output before it puts any in place, so that a failure to complete one (a full disk, a write
// error, a file too long) abandons them all, the finished ones too. What is left to fail after
// that is a rename, which needs no room; should one fail (the directory removed meanwhile), the
// outputs renamed before it stay, and the later ones are removed.
//
// An output destroyed neither put in place nor abandoned removes its temporary file, as Abandon.
// The list takes each step over its outputs in the order they were added; every step on the
// intro thread, outside the run.
#include <memory>
#include <string>
#include <vector>

namespace qex::host {

class RunSession;

class RunOutput {
 public:
  virtual ~RunOutput() = default;
  virtual bool Open(std::string* error) = 0;
  virtual void Connect(RunSession& session) = 0;
  virtual void Disconnect() {}
  virtual bool Finish(std::string* error) = 0;
  // A write of it failed during the run: Finish will fail, and the run can stop at once.
  virtual bool Failed() const { return false; }
  // For an output that takes no name of its own at the end (the frame dumps): nothing to do.
  virtual bool PutInPlace(std::string*) { return true; }
  virtual void Abandon() = 0;
};

class RunOutputs {
 public:
  void Add(std::unique_ptr<RunOutput> output) { outputs_.push_back(std::move(output)); }
  bool Empty() const { return outputs_.empty(); }

  // Opens each in turn. At the first refusal abandons those opened and answers false with its
  // reason.
  bool Open(std::string* error);
  void Connect(RunSession& session);
  void Disconnect();
  // Finishes each in turn, then puts each in place. At the first failure to finish abandons all
  // of them; at the first failure to put one in place, it and those after it. False with the
  // reason.
  bool Finish(std::string* error);
  void Abandon();
  // Whether a write of one of them failed (RunOutput::Failed).
  bool AnyFailed() const;

 private:
  std::vector<std::unique_ptr<RunOutput>> outputs_;
};

}  // namespace qex::host
