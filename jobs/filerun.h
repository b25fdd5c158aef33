// The file loop of one run of a job (TVaultJob::Run): its files on this thread alone or on several workers, with one
// progress, one stop and one count of errors for the run. Whatever the number of workers, the questions come one at
// a time in the job's file order (no new file starts while one waits, and an answer such as All holds for the files
// after it), the report lines come in that order, and numbered names are given in it. Outputs are made durable in
// batches: written and named, synced together, and only then are their sources removed.
#pragma once

#include <cstdint>

class TVaultJob;
class TJobCallback;

// The workers a run takes when the settings leave it open: the default of the drive of its first file and of its
// destination (platform::DefaultWorkers: the cores up to 8, one on a rotational disk), the least of them.
int DefaultRunWorkers(const TVaultJob &job);

// Runs the files of job's container on workers (1: on the calling thread alone, as the job's own loop always did).
// False when the run was stopped (the job's flags say why).
bool RunJobFiles(TVaultJob &job, TJobCallback &callback, int workers);
