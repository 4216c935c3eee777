/*
 * Brackets a run's file updates: the bases are locked, a journal left behind is settled, and the
 * run's result decides whether the new files are committed or discarded. The journal path ties the
 * settling to the final commit.
 */
#include "inbound/inbound_commit.h"

#include <vector>

#include "inbound/inbound_run.h"
#include "platform/file_lookup.h"

std::string journal_path_for(const std::string& config_file) {
  return existing_or_given(config_file) + ".journal";
}

int lock_areas(const InboundConfig& config, BaseLockSet& locks) {
  std::vector<std::string> bases;
  // Uses the base name as written, since the upper-cased copy serves only for comparing.
  for (const EchoArea& area : config.areas) bases.push_back(area.base_path);
  return locks.acquire(bases, BASE_LOCK_EXCLUSIVE) == BASE_LOCK_OK
             ? 0
             : EXIT_COLLECT;
}

int settle_interrupted_commit(const std::string& journal, InboundLog& log) {
  switch (settle_journal(journal)) {
    case SETTLE_NOTHING:
      return 0;
    // The old files are back, so the run may go on as if nothing had been pending.
    case SETTLE_UNDONE:
      log.log_stream().print(
          "= Прерванное обновление отменено по журналу %s, прежние файлы "
          "восстановлены\n",
          journal.c_str());
      return 0;
    case SETTLE_DAMAGED:
      log.log_stream().print(
          "$ Журнал %s повреждён: проверьте файлы областей и удалите "
          "журнал!\n",
          journal.c_str());
      return EXIT_COLLECT;
    default:
      log.log_stream().print(
          "$ Ошибка при восстановлении файлов по журналу %s!\n",
          journal.c_str());
      return EXIT_COLLECT;
  }
}

int finish_commit(CommitSet& commit, int exit_code, const std::string& journal,
                  InboundLog& log) {
  if (exit_code != EXIT_OK) {
    commit.discard();
    return exit_code;
  }
  if (commit.commit() == COMMIT_OK) return exit_code;
  // A negative tag belongs to no entry; OR-ing -1 into the code would set every bit, so the
  // journal is reported with both failure bits instead.
  if (commit.failed_tag() < 0) {
    log.log_stream().print("$ Ошибка при записи файла %s!\n", journal.c_str());
    return EXIT_TRAFFIC | EXIT_SEEN_BY;
  }
  log.log(commit.failed_message());
  return exit_code | commit.failed_tag();
}
