/*
 * Brings a SQLite database up to the newest schema by running, in version order, the embedded SQL
 * texts that the file's own history table does not record yet. run_migrations first parses and
 * sorts the list, then compares each recorded row with the text of the same version by name and
 * checksum, and applies the rest only when that comparison holds. Each text runs in one
 * transaction with its history row, so the table is the state that carries over from one open to
 * the next. The checksum is a SipHash over word, version and SQL, which makes a released text part
 * of the file format. For the length of the run the connection's commits are not synced one by
 * one, and its own setting is put back at the end.
 */
#include "adapters/sqlite/migrations.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

#include "adapters/sqlite/statement.hpp"
#include "common/text/time_text.hpp"
#include "telemetry/log.hpp"

namespace qx::adapters::sqlite {
namespace {

// Both log lines of this code go out under this target, and the tests find the records by exactly
// this text, so changing it means changing them too.
constexpr std::string_view kTarget = "qx_adapter_sqlite::migrations";
// Used in the create, the read and the insert of the history. Under another name an existing file
// would look like a fresh one: an empty table would be made, every migration would count as
// pending, and the first would fail on a table that already exists.
constexpr std::string_view kHistoryTable = "schema_history";

// The texts below are released: never edit one, add a new migration instead.
constexpr Migration kMigrations[] = {
    {"V0001__init",
     R"sql(-- Generic tables of the first schema. The program neither reads nor writes them today;
-- they stay so that files created by every release share one history.
CREATE TABLE outbox (
  id              TEXT PRIMARY KEY,           -- version-7 UUID
  kind            TEXT NOT NULL,              -- e.g. upload_ledgers
  payload         BLOB NOT NULL,
  state           TEXT NOT NULL DEFAULT 'pending'
                  CHECK (state IN ('pending','in_flight','done','dead_letter')),
  attempts        INTEGER NOT NULL DEFAULT 0,
  next_attempt_at TEXT NOT NULL,
  last_error      TEXT,
  created_at      TEXT NOT NULL,
  updated_at      TEXT NOT NULL
);
CREATE INDEX idx_outbox_state_next ON outbox (state, next_attempt_at);

CREATE TABLE audit_log (
  id             TEXT PRIMARY KEY,
  occurred_at    TEXT NOT NULL,
  actor          TEXT NOT NULL,               -- the user's e-mail address at the time
  tenant_id      TEXT,
  company        TEXT,
  operation      TEXT NOT NULL,               -- e.g. push_voucher
  target_kind    TEXT NOT NULL,               -- e.g. voucher
  target_id      TEXT,
  payload_hash   TEXT NOT NULL,
  outcome        TEXT NOT NULL,               -- ok or error
  error_code     TEXT,
  correlation_id TEXT NOT NULL
);
CREATE INDEX idx_audit_occurred_at ON audit_log (occurred_at);

CREATE TABLE cache_ledgers (
  id        TEXT PRIMARY KEY,
  company   TEXT NOT NULL,
  payload   BLOB NOT NULL,
  pulled_at TEXT NOT NULL,
  UNIQUE (company, id)
);
CREATE INDEX idx_cache_ledgers_company ON cache_ledgers (company);

CREATE TABLE cache_vouchers (
  id           TEXT PRIMARY KEY,
  company      TEXT NOT NULL,
  voucher_date TEXT NOT NULL,
  payload      BLOB NOT NULL,
  pulled_at    TEXT NOT NULL
);
CREATE INDEX idx_cache_vouchers_company_date ON cache_vouchers (company, voucher_date);

CREATE TABLE sync_cursors (
  company      TEXT NOT NULL,
  resource     TEXT NOT NULL,
  cursor_value TEXT NOT NULL,
  updated_at   TEXT NOT NULL,
  PRIMARY KEY (company, resource)
);
)sql"},
    {"V0002__tally_push",
     R"sql(-- The durable queue of the Tally push: one row per batch of cloud records. The row is both
-- the work item the worker claims and the status record the sync screens read.
CREATE TABLE tally_push_batch (
  id              TEXT PRIMARY KEY,           -- version-7 UUID
  session_id      TEXT NOT NULL,              -- the push run the batch belongs to
  resource_type   TEXT NOT NULL,              -- account, client, vendor, sales_invoice, ...
  batch_key       TEXT NOT NULL,              -- idempotency key sent to the server
  state           TEXT NOT NULL DEFAULT 'pending'
                  CHECK (state IN ('pending','in_flight','done','failed','dead_letter')),
  attempts        INTEGER NOT NULL DEFAULT 0,
  seq             INTEGER NOT NULL,           -- send order within a run, masters first
  total_records   INTEGER NOT NULL,
  max_alterid     INTEGER NOT NULL DEFAULT 0, -- watermark candidate once applied
  records_json    TEXT NOT NULL,
  dispatch_status TEXT,                       -- queued, processing, completed, partial, failed, skipped
  c_created       INTEGER NOT NULL DEFAULT 0,
  c_updated       INTEGER NOT NULL DEFAULT 0,
  c_skipped       INTEGER NOT NULL DEFAULT 0,
  c_failed        INTEGER NOT NULL DEFAULT 0,
  c_deleted       INTEGER NOT NULL DEFAULT 0,
  errors_json     TEXT,                       -- a sample of the record errors
  last_error      TEXT,
  next_attempt_at TEXT NOT NULL,
  created_at      TEXT NOT NULL,
  updated_at      TEXT NOT NULL,              -- when the batch last moved
  UNIQUE (session_id, batch_key)
);
CREATE INDEX idx_push_batch_session ON tally_push_batch (session_id, seq);
CREATE INDEX idx_push_batch_claim ON tally_push_batch (state, next_attempt_at, seq);
)sql"},
    {"V0003__tally_push_warnings", R"sql(-- Record-level advisories that did not stop the import.
ALTER TABLE tally_push_batch ADD COLUMN warnings_json TEXT;
)sql"},
    {"V0004__tally_push_company",
     R"sql(-- The cloud company a batch was imported into. The Tally GUID can change when a company file
-- is re-created, restored or re-bound, so history is keyed by the cloud company. Older rows
-- stay NULL and are found by their batch key prefix "tally-<first 8 of the GUID>-".
ALTER TABLE tally_push_batch ADD COLUMN qx_company_id TEXT;
CREATE INDEX idx_push_batch_company ON tally_push_batch (qx_company_id, created_at);
)sql"},
    {"V0005__tally_push_count_breakdown",
     R"sql(-- c_restored is part of c_created: records re-created by a full re-sync after the user had
-- deleted them in the cloud. c_skipped_deleted is part of c_skipped: records left alone
-- because the user deleted them.
ALTER TABLE tally_push_batch ADD COLUMN c_restored INTEGER NOT NULL DEFAULT 0;
ALTER TABLE tally_push_batch ADD COLUMN c_skipped_deleted INTEGER NOT NULL DEFAULT 0;
)sql"},
    {"V0006__tally_push_api_origin",
     R"sql(-- Company ids are unique only per server, so newer rows carry the cloud API origin. NULL on
-- older rows means "any origin": history written when only one server was known stays visible.
ALTER TABLE tally_push_batch ADD COLUMN api_origin TEXT;
)sql"},
    {"V0007__tally_push_session",
     R"sql(-- The facts of one push run that its batch rows cannot hold. Runs recorded before this table
-- have batches but no row here. From here on no run history is pruned; only the heavy
-- payload of finished runs is trimmed.
CREATE TABLE tally_push_session (
  session_id         TEXT PRIMARY KEY,        -- equals tally_push_batch.session_id
  tally_company_guid TEXT NOT NULL,
  tally_company_name TEXT NOT NULL,
  trigger            TEXT NOT NULL,           -- manual, auto, first or full_resync
  started_by_user_id INTEGER,                 -- NULL for automatic runs
  started_by_name    TEXT,
  created_at         TEXT NOT NULL
);
)sql"},
    {"V0008__tally_push_run_facts",
     R"sql(-- trigger_reason: why the run started, finer than trigger. finished_at: stamped once when the
-- run settles, never moved by a retry; NULL for older runs, whose finish is taken from when
-- their batches last moved. skips_json: what the run chose not to send.
-- c_held is part of c_skipped: records the importer skipped with a reason (held for review).
-- replayed_*: the server answered with an earlier run's result instead of importing again.
ALTER TABLE tally_push_session ADD COLUMN trigger_reason TEXT;
ALTER TABLE tally_push_session ADD COLUMN finished_at TEXT;
ALTER TABLE tally_push_session ADD COLUMN skips_json TEXT;
ALTER TABLE tally_push_batch ADD COLUMN c_held INTEGER NOT NULL DEFAULT 0;
ALTER TABLE tally_push_batch ADD COLUMN replayed_from_session_id TEXT;
ALTER TABLE tally_push_batch ADD COLUMN replayed_at TEXT;
)sql"},
    {"V0009__tally_recon_manifest",
     R"sql(-- A run's reconciliation manifest until it has been sent or refused. payload_json becomes ''
-- once sent or refused; the row stays as the record of when it went.
CREATE TABLE tally_recon_manifest (
  run_key         TEXT PRIMARY KEY,           -- the push session id of the run
  company_id      INTEGER NOT NULL,           -- the cloud company (X-Company-Id)
  payload_json    TEXT NOT NULL,
  chunks_expected INTEGER NOT NULL,
  chunks_sent     INTEGER NOT NULL DEFAULT 0, -- chunks the server has taken
  attempts        INTEGER NOT NULL DEFAULT 0,
  next_attempt_at TEXT NOT NULL,
  last_error      TEXT,
  sent_at         TEXT,
  refused_at      TEXT,
  created_at      TEXT NOT NULL
);
CREATE INDEX tally_recon_manifest_due ON tally_recon_manifest (next_attempt_at)
  WHERE sent_at IS NULL AND refused_at IS NULL;
)sql"},
    {"V0010__tally_push_session_control",
     R"sql(-- Every pause, resume and cancel of a run, as JSON written by the application; NULL when
-- nobody paused or cancelled the run.
ALTER TABLE tally_push_session ADD COLUMN control_json TEXT;
)sql"},
    {"V0011__tally_push_batch_sent_at",
     R"sql(-- When the worker first claimed the batch to send it, kept across retries; NULL for batches
-- never sent and for older rows.
ALTER TABLE tally_push_batch ADD COLUMN sent_at TEXT;
)sql"},
    {"V0012__busy_sync",
     R"sql(-- One row per Busy record the cloud has applied: a hash of the applied content (never the
-- content), so the next sync sends only what changed. Codes repeat across Master1 and Tran1,
-- and ids are unique only per integrations server. A removed record stays as 'deleted' so
-- that a reused code still gets a higher version.
CREATE TABLE busy_sync_manifest (
  qx_company_id       INTEGER NOT NULL,
  api_origin          TEXT NOT NULL DEFAULT '',
  integration_id      INTEGER NOT NULL,
  financial_year_from TEXT NOT NULL,
  kind                TEXT NOT NULL,          -- 'master' (Master1) or 'voucher' (Tran1)
  code                INTEGER NOT NULL,
  content_hash        TEXT NOT NULL,
  signature           TEXT,                   -- vouchers: header signature, skips refetching
  version             INTEGER NOT NULL,       -- sent with, in Unix seconds
  resource_type       TEXT NOT NULL,          -- a removal goes out under the same type
  vch_type            INTEGER,                -- vouchers: Tran1.VchType, which a removal carries
  state               TEXT NOT NULL,          -- 'live' or 'deleted'
  updated_at          TEXT NOT NULL,
  PRIMARY KEY (qx_company_id, api_origin, integration_id, financial_year_from, kind, code)
) WITHOUT ROWID;

-- One row per finished Busy sync, for the history list: counts and one sentence, no book
-- contents. started_at and finished_at are UTC text to the millisecond from one formatter,
-- so text order is time order.
CREATE TABLE busy_sync_run (
  session_id          TEXT PRIMARY KEY,
  qx_company_id       INTEGER NOT NULL,
  api_origin          TEXT NOT NULL DEFAULT '',
  integration_id      INTEGER NOT NULL,
  state               TEXT NOT NULL,
  full                INTEGER NOT NULL DEFAULT 0,
  started_at          TEXT NOT NULL,
  finished_at         TEXT,
  company_name        TEXT,
  financial_year_from TEXT,
  started_by          TEXT,
  t_read              INTEGER NOT NULL DEFAULT 0,
  t_sent              INTEGER NOT NULL DEFAULT 0,
  t_created           INTEGER NOT NULL DEFAULT 0,
  t_updated           INTEGER NOT NULL DEFAULT 0,
  t_deleted           INTEGER NOT NULL DEFAULT 0,
  t_skipped           INTEGER NOT NULL DEFAULT 0,
  t_failed            INTEGER NOT NULL DEFAULT 0,
  message             TEXT
);
CREATE INDEX busy_sync_run_company ON busy_sync_run (qx_company_id, api_origin, started_at);
)sql"},
    {"V0013__busy_masters_without_year",
     R"sql(-- A master keeps its code from year to year and is one record in the cloud, so its manifest
-- row is kept once per link (financial_year_from ''). Which masters each year's database held
-- moves to busy_master_seen: a master counts as deleted in Busy only when the year being
-- synced held it before and no longer does (a master made in a later year is simply absent
-- from an earlier year's database).
CREATE TABLE busy_master_seen (
  qx_company_id       INTEGER NOT NULL,
  api_origin          TEXT NOT NULL DEFAULT '',
  integration_id      INTEGER NOT NULL,
  financial_year_from TEXT NOT NULL,
  code                INTEGER NOT NULL,
  PRIMARY KEY (qx_company_id, api_origin, integration_id, financial_year_from, code)
) WITHOUT ROWID;

-- What each year remembered as sent and not removed in that year.
INSERT INTO busy_master_seen (qx_company_id, api_origin, integration_id, financial_year_from, code)
SELECT qx_company_id, api_origin, integration_id, financial_year_from, code
FROM busy_sync_manifest
WHERE kind = 'master' AND financial_year_from <> '' AND state <> 'deleted';

-- One copy per master: the row sent with the highest version wins, because that is the copy
-- the cloud kept (it never takes an older version over a newer one); ties go to the later
-- updated_at, then to the later year. Deleted rows take part like any other.
INSERT INTO busy_sync_manifest (qx_company_id, api_origin, integration_id, financial_year_from,
                                kind, code, content_hash, signature, version, resource_type,
                                vch_type, state, updated_at)
SELECT m.qx_company_id, m.api_origin, m.integration_id, '', m.kind, m.code, m.content_hash,
       m.signature, m.version, m.resource_type, m.vch_type, m.state, m.updated_at
FROM busy_sync_manifest m
WHERE m.kind = 'master' AND m.financial_year_from <> ''
  AND NOT EXISTS (
    SELECT 1 FROM busy_sync_manifest o
    WHERE o.kind = 'master' AND o.financial_year_from <> ''
      AND o.qx_company_id = m.qx_company_id AND o.api_origin = m.api_origin
      AND o.integration_id = m.integration_id AND o.code = m.code
      AND (o.version > m.version
           OR (o.version = m.version AND o.updated_at > m.updated_at)
           OR (o.version = m.version AND o.updated_at = m.updated_at
               AND o.financial_year_from > m.financial_year_from)));

DELETE FROM busy_sync_manifest WHERE kind = 'master' AND financial_year_from <> '';
)sql"},
    {"V0014__tally_push_claim_order",
     R"sql(-- The worker claims due batches in send order. This index holds only the batches that can
-- still be claimed, in that order, so a claim reads its first due rows instead of sorting
-- every pending row.
CREATE INDEX idx_push_batch_claim_seq ON tally_push_batch (seq)
  WHERE state IN ('pending','failed','in_flight');
)sql"},
    {"V0015__tally_push_claim_split",
     R"sql(-- A claim walked every batch still in flight before it reached a due one, so claiming a
-- queue that had much in flight grew with its square. Batches waiting to be sent and batches
-- in flight are now indexed apart: the first in send order, the second by when they last moved,
-- which is what finds the stranded ones.
DROP INDEX idx_push_batch_claim_seq;
CREATE INDEX idx_push_batch_ready_seq ON tally_push_batch (seq)
  WHERE state IN ('pending','failed');
CREATE INDEX idx_push_batch_in_flight ON tally_push_batch (updated_at)
  WHERE state = 'in_flight';
)sql"},
    {"V0016__tally_push_batch_records",
     R"sql(-- A batch's records move out of its row into a table of their own. The worker reads and
-- writes the rows (state, counts, times) several times per batch and after every pass; with
-- the records inside the row, every column read past them walked the record's whole overflow
-- chain, and every write of the row wrote the records again. Records are written once, read
-- to be sent, and dropped when the history is trimmed. A batch without a row here has no
-- records left.
CREATE TABLE tally_push_batch_records (
  batch_id     TEXT PRIMARY KEY,               -- tally_push_batch.id
  records_json TEXT NOT NULL
);
INSERT INTO tally_push_batch_records (batch_id, records_json)
  SELECT id, records_json FROM tally_push_batch WHERE records_json <> '';
ALTER TABLE tally_push_batch DROP COLUMN records_json;
CREATE TRIGGER tally_push_batch_records_drop AFTER DELETE ON tally_push_batch
BEGIN
  DELETE FROM tally_push_batch_records WHERE batch_id = old.id;
END;
CREATE TRIGGER tally_push_batch_records_follow AFTER UPDATE OF id ON tally_push_batch
BEGIN
  UPDATE tally_push_batch_records SET batch_id = new.id WHERE batch_id = old.id;
END;
-- When a run's batches last moved (the pause check of every pass, the run's facts).
CREATE INDEX idx_push_batch_session_moved ON tally_push_batch (session_id, updated_at);
)sql"},
    {"V0017__tally_recon_manifest_text",
     R"sql(-- A run's proof moves out of its row into a table of its own, as the row's last column: it
-- is stored as a zero-filled value of its size and then written into it in place, so SQLite
-- never builds a row holding a second whole copy of it (a value followed by other columns is
-- filled out first). The manifest row keeps payload_json as ''. A proof that has been sent or
-- refused goes with the row's own text.
CREATE TABLE tally_recon_manifest_text (
  run_key TEXT PRIMARY KEY,  -- tally_recon_manifest.run_key
  payload BLOB NOT NULL      -- the manifest's JSON text, as bytes
);
INSERT INTO tally_recon_manifest_text (run_key, payload)
  SELECT run_key, CAST(payload_json AS BLOB) FROM tally_recon_manifest WHERE payload_json <> '';
UPDATE tally_recon_manifest SET payload_json = '';
CREATE TRIGGER tally_recon_manifest_text_done AFTER UPDATE OF sent_at, refused_at
  ON tally_recon_manifest WHEN new.sent_at IS NOT NULL OR new.refused_at IS NOT NULL
BEGIN
  DELETE FROM tally_recon_manifest_text WHERE run_key = old.run_key;
END;
CREATE TRIGGER tally_recon_manifest_text_drop AFTER DELETE ON tally_recon_manifest
BEGIN
  DELETE FROM tally_recon_manifest_text WHERE run_key = old.run_key;
END;
)sql"},
    {"V0018__tally_push_claim_index_dropped",
     R"sql(-- The first claim index (state, next_attempt_at, seq) no longer serves the claim, which walks
-- the two partial indexes of version 15, yet every enqueue, claim and outcome wrote it. The
-- few statements that still read it (held batches, stale claims, runs still open) now walk
-- those partial indexes, which hold only the batches not yet done.
DROP INDEX idx_push_batch_claim;
)sql"},
    {"V0019__tally_push_batch_rebuilt",
     R"sql(-- The batch table is rebuilt with the same columns, rows and row ids. Its state check was a
-- list of five texts, which SQLite builds into a temporary table on every row it writes: a
-- fifth of the cost of an enqueue. The check is now the same five tests written out. The index
-- on (session_id, seq) goes: the run's unique keys and its (session_id, updated_at) index both
-- find a run's batches, and a run's batches are few enough to sort; every enqueue wrote it.
DROP TRIGGER tally_push_batch_records_drop;
DROP TRIGGER tally_push_batch_records_follow;
CREATE TABLE tally_push_batch_rebuilt (
  id              TEXT PRIMARY KEY,
  session_id      TEXT NOT NULL,
  resource_type   TEXT NOT NULL,
  batch_key       TEXT NOT NULL,
  state           TEXT NOT NULL DEFAULT 'pending'
                  CHECK (state = 'pending' OR state = 'in_flight' OR state = 'done' OR
                         state = 'failed' OR state = 'dead_letter'),
  attempts        INTEGER NOT NULL DEFAULT 0,
  seq             INTEGER NOT NULL,
  total_records   INTEGER NOT NULL,
  max_alterid     INTEGER NOT NULL DEFAULT 0,
  dispatch_status TEXT,
  c_created       INTEGER NOT NULL DEFAULT 0,
  c_updated       INTEGER NOT NULL DEFAULT 0,
  c_skipped       INTEGER NOT NULL DEFAULT 0,
  c_failed        INTEGER NOT NULL DEFAULT 0,
  c_deleted       INTEGER NOT NULL DEFAULT 0,
  errors_json     TEXT,
  last_error      TEXT,
  next_attempt_at TEXT NOT NULL,
  created_at      TEXT NOT NULL,
  updated_at      TEXT NOT NULL,
  warnings_json   TEXT,
  qx_company_id   TEXT,
  c_restored      INTEGER NOT NULL DEFAULT 0,
  c_skipped_deleted INTEGER NOT NULL DEFAULT 0,
  api_origin      TEXT,
  c_held          INTEGER NOT NULL DEFAULT 0,
  replayed_from_session_id TEXT,
  replayed_at     TEXT,
  sent_at         TEXT,
  UNIQUE (session_id, batch_key)
);
INSERT INTO tally_push_batch_rebuilt (rowid, id, session_id, resource_type, batch_key, state,
  attempts, seq, total_records, max_alterid, dispatch_status, c_created, c_updated, c_skipped,
  c_failed, c_deleted, errors_json, last_error, next_attempt_at, created_at, updated_at,
  warnings_json, qx_company_id, c_restored, c_skipped_deleted, api_origin, c_held,
  replayed_from_session_id, replayed_at, sent_at)
SELECT rowid, id, session_id, resource_type, batch_key, state, attempts, seq, total_records,
  max_alterid, dispatch_status, c_created, c_updated, c_skipped, c_failed, c_deleted,
  errors_json, last_error, next_attempt_at, created_at, updated_at, warnings_json,
  qx_company_id, c_restored, c_skipped_deleted, api_origin, c_held, replayed_from_session_id,
  replayed_at, sent_at
FROM tally_push_batch ORDER BY rowid;
DROP TABLE tally_push_batch;
ALTER TABLE tally_push_batch_rebuilt RENAME TO tally_push_batch;
CREATE INDEX idx_push_batch_company ON tally_push_batch (qx_company_id, created_at);
CREATE INDEX idx_push_batch_ready_seq ON tally_push_batch (seq)
  WHERE state IN ('pending','failed');
CREATE INDEX idx_push_batch_in_flight ON tally_push_batch (updated_at)
  WHERE state = 'in_flight';
CREATE INDEX idx_push_batch_session_moved ON tally_push_batch (session_id, updated_at);
CREATE TRIGGER tally_push_batch_records_drop AFTER DELETE ON tally_push_batch
BEGIN
  DELETE FROM tally_push_batch_records WHERE batch_id = old.id;
END;
CREATE TRIGGER tally_push_batch_records_follow AFTER UPDATE OF id ON tally_push_batch
BEGIN
  UPDATE tally_push_batch_records SET batch_id = new.id WHERE batch_id = old.id;
END;
)sql"},
    {"V0020__tally_recon_manifest_pieces",
     R"sql(-- A run's proof is kept in pieces of at most 1 MiB, in the text's order. Each piece is bound
-- as it stands and written once: a zero-filled value written over in place took every page of
-- a long proof through the cipher three times once it outgrew the page cache, and reading it
-- back as one value made SQLite hold a whole copy of its own. A proof that has been sent or
-- refused goes with the row's own text, as before.
CREATE TABLE tally_recon_manifest_piece (
  run_key TEXT NOT NULL,   -- tally_recon_manifest.run_key
  piece INTEGER NOT NULL,  -- 0, 1, ... in the text's order
  payload BLOB NOT NULL,   -- that piece of the manifest's JSON text, as bytes
  PRIMARY KEY (run_key, piece)
);
INSERT INTO tally_recon_manifest_piece (run_key, piece, payload)
  SELECT run_key, 0, payload FROM tally_recon_manifest_text WHERE length(payload) > 0;
DROP TRIGGER tally_recon_manifest_text_done;
DROP TRIGGER tally_recon_manifest_text_drop;
DROP TABLE tally_recon_manifest_text;
CREATE TRIGGER tally_recon_manifest_piece_done AFTER UPDATE OF sent_at, refused_at
  ON tally_recon_manifest WHEN new.sent_at IS NOT NULL OR new.refused_at IS NOT NULL
BEGIN
  DELETE FROM tally_recon_manifest_piece WHERE run_key = old.run_key;
END;
CREATE TRIGGER tally_recon_manifest_piece_drop AFTER DELETE ON tally_recon_manifest
BEGIN
  DELETE FROM tally_recon_manifest_piece WHERE run_key = old.run_key;
END;
)sql"},
    {"V0021__tally_push_sent_kinds",
     R"sql(-- What the cloud was sent of a company's books: per record, the hash of its GUID and the
-- record kinds it went to (bit i: row i of the record-kind table). A run asks it whether the
-- cloud holds a voucher that Tally has since cancelled, and under which kinds, and under which
-- kind it holds a ledger that has moved to another group. `scope` is the hash of the push
-- scope (cloud company, API origin, Tally company GUID).
CREATE TABLE tally_push_sent_kinds (
  scope     INTEGER NOT NULL,
  guid_hash INTEGER NOT NULL,
  kinds     INTEGER NOT NULL,
  PRIMARY KEY (scope, guid_hash)
) WITHOUT ROWID;
)sql"},
    {"V0022__tally_push_packed_texts",
     R"sql(-- From here on a batch's records and a run's proof pieces may be stored packed: one zstd
-- frame in a blob, where text before was the JSON itself. Nothing in the schema changes; the
-- history row is the mark, so that a program from before it, which would read a packed text as
-- JSON, refuses the file (it finds a migration it does not have) instead of sending it.
SELECT 1;
)sql"},
};

// A migration whose name has passed parse_name. `word` is a copy, but `sql` is only a view, so the
// text it came from has to outlive every Parsed made from it; the embedded texts are literals and
// do.
struct Parsed {
  // Between 0 and INT32_MAX, as parse_name lets nothing else through. The checksum hashes it as
  // exactly four bytes, so a wider type here would need care not to change the stored sums.
  std::int32_t version;
  std::string word;
  std::string_view sql;
};

// `b` must lie between 1 and 63: with 0 the right shift would be by 64, which is undefined for a
// 64-bit value. The callers pass 13, 16, 17, 21 and 32.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Reads exactly eight bytes, lowest first, so the caller must have eight left at `p`. Going byte
// by byte gives the same number on every host and needs no alignment: the bytes 01 02 followed by
// six zeros give 0x0201, that is 513.
std::uint64_t le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  // Runs from the last byte down, so that byte is shifted furthest up and p[0] ends in the low
  // eight bits.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// parse_name: "V0009__tally_recon_manifest" gives version 9 and "tally_recon_manifest".
std::optional<Parsed> parse_name(const Migration& m) {
  // An empty result means the name is malformed. run_migrations turns that into an error for the
  // whole list, so a badly named migration is never just passed over.
  std::string_view n = m.name;
  // The first double underscore is the separator, and a later one stays in the word: "V2__a__b"
  // gives version 2 and "a__b".
  auto sep = n.find("__");
  // The length test comes first because it guards the read of n[0]. A separator at 1 is a name
  // such as "V__x", which has no digits and would otherwise pass as version 0.
  if (n.size() < 2 || n[0] != 'V' || sep == std::string_view::npos || sep == 1) return {};
  std::int64_t v = 0;
  // Takes what lies between the "V" and the separator. In "V0009__tally_recon_manifest" the
  // separator is at 5, so the four characters "0009" are read and give 9.
  for (char c : n.substr(1, sep - 1)) {
    if (c < '0' || c > '9') return {};
    v = v * 10 + (c - '0');
    // Tested after each digit, so `v` never grows past about ten times INT32_MAX and the 64-bit
    // sum cannot overflow, however long the digits run. 2147483647 passes and 2147483648 is
    // refused.
    if (v > INT32_MAX) return {};
  }
  // The position is never past the end, since both underscores were found there, so substr cannot
  // throw. A name that ends in the separator gives an empty word, which is refused next.
  std::string_view word = n.substr(sep + 2);
  // The word goes into the history row's SQL text, so it is held to identifier characters.
  if (word.empty() ||
      word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string_view::npos)
    return {};
  // The narrowing loses nothing because of the limit kept in the loop. Leading zeros are gone by
  // now, so "V0009__x" and "V9__x" are the same version and count as a repeat in run_migrations.
  return Parsed{std::int32_t(v), std::string(word), m.sql};
}

// Prints the version without padding: V0003__tally_push_warnings in the list reads
// V3__tally_push_warnings in messages, and a test compares that text in full. The version is taken
// as 64 bits because one read from a history row can be any integer the file holds.
std::string display(std::int64_t version, std::string_view word) {
  return "V" + std::to_string(version) + "__" + std::string(word);
}

// applied_on_text: RFC 3339 in UTC ending in "Z", nanoseconds only when not zero and without
// trailing zeros.
std::string applied_on_text() {
  // The wall clock can be set back between two runs, so these times need not rise with the
  // versions. run_migrations orders and compares by version and does not use them.
  return text::rfc3339(std::chrono::system_clock::now(), text::Fraction::Trimmed, text::Offset::Z);
}

// CommitsUnsynced: while it lives, the connection's commits are not each waited on to reach
// the disk (synchronous NORMAL under the write-ahead log): a power cut can take back only whole
// migrations (each with its history row) and the history table itself, which the next open
// makes and applies again. A fresh file's run no longer waits for a sync a migration. The
// connection's own setting comes back after.
class CommitsUnsynced {
 public:
  // Construct it outside a transaction, since SQLite refuses to change this setting inside one. No
  // failure here is reported: was_ then stays empty, the commits are synced as before, and the run
  // is slower but otherwise the same.
  explicit CommitsUnsynced(sqlite3* db) : db_(db) {
    // Only under the write-ahead log: with a rollback journal an unsynced commit is not as safe.
    auto read = [&]() -> SqlResult<std::optional<std::int64_t>> {
      auto mode = QX_TRY(Statement::prepare(db, "PRAGMA journal_mode;"));
      // The read has three outcomes: a database error, nothing to do, or the present setting. A
      // missing row, a NULL and any mode other than "wal" all count as nothing to do.
      if (!QX_TRY(mode.step()) || QX_TRY(mode.opt_text(0)) != "wal") return std::nullopt;
      auto st = QX_TRY(Statement::prepare(db, "PRAGMA synchronous;"));
      if (!QX_TRY(st.step())) return std::nullopt;
      return QX_TRY(st.int64(0));
    };
    auto was = read();
    // The tests in turn ask whether the read worked, whether it gave a value, and whether that
    // value is above NORMAL, which SQLite numbers 1. FULL (2) and EXTRA (3) are lowered, while a
    // connection already at 1 or 0 is left alone rather than raised. was_ is set only once the
    // change has succeeded, so a value in it means there is something to undo.
    if (was && *was && **was > 1 && exec(db, "PRAGMA synchronous = NORMAL;")) was_ = **was;
  }
  ~CommitsUnsynced() {
    if (was_) (void)exec(db_, "PRAGMA synchronous = " + std::to_string(*was_) + ";");
  }
  // A copy would hold the same was_, and whichever of the two ended first would bring the syncs
  // back while the other was still relying on them being off.
  CommitsUnsynced(const CommitsUnsynced&) = delete;
  CommitsUnsynced& operator=(const CommitsUnsynced&) = delete;

 private:
  // Not owned: the connection has to stay open until after the destructor, which still runs a
  // statement on it.
  sqlite3* db_;
  // Empty when nothing was changed, and the destructor then leaves the connection alone.
  std::optional<std::int64_t> was_;
};

}  // namespace

// The span points at a static array, so it stays valid for the whole run of the program and the
// caller may keep it.
std::span<const Migration> embedded_migrations() { return kMigrations; }

// SipHash with the round counts given by the caller: c_rounds after each eight-byte block,
// d_rounds at the end. `key` has to point at 16 bytes. The results are stored in every database's
// history table, so a change to the arithmetic, even one that hashes just as well, would make the
// next open of each existing file fail as "different".
std::uint64_t siphash(int c_rounds, int d_rounds, const std::uint8_t key[16],
                      std::string_view data) {
  std::uint64_t k0 = le64(key), k1 = le64(key + 8);
  // The starting constants are those the SipHash standard sets; each is mixed with one half of the
  // key, and both halves are used twice.
  std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL, v1 = k1 ^ 0x646f72616e646f6dULL,
                v2 = k0 ^ 0x6c7967656e657261ULL, v3 = k1 ^ 0x7465646279746573ULL;
  // Works in place on v0 to v3 through the captures. The additions are meant to wrap modulo 2^64,
  // which unsigned arithmetic defines. The order of the lines counts, as most of them read a value
  // that an earlier one has just changed.
  auto round = [&] {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  };
  // Read as unsigned bytes so that values from 0x80 up, such as the 0xff marks migration_checksum
  // adds, are not sign-extended and do not set the bits above them.
  auto bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  // `full` is the size rounded down to a multiple of 8. For 21 bytes it is 16: two whole blocks go
  // through the loop, and the last 5 bytes are left for the closing block.
  std::size_t n = data.size(), full = n / 8 * 8;
  for (std::size_t i = 0; i < full; i += 8) {
    std::uint64_t m = le64(bytes + i);
    // Each block goes into v3 before the rounds and into v0 after them; both halves of this step
    // belong to the algorithm.
    v3 ^= m;
    for (int r = 0; r < c_rounds; ++r) round();
    v0 ^= m;
  }
  // The closing block carries the size modulo 256 in its top byte, so 300 bytes leave 44 there. It
  // is hashed even when no bytes are left over, so empty input and exact multiples of 8 go through
  // it as well.
  std::uint64_t b = std::uint64_t(n) << 56;
  // At most seven bytes are left, so the largest shift is 48 and the length in the top byte is
  // never overwritten. For 21 bytes, bytes 16 to 20 go in at shifts 0, 8, 16, 24 and 32.
  for (std::size_t i = full; i < n; ++i) b |= std::uint64_t(bytes[i]) << (8 * (i - full));
  v3 ^= b;
  for (int r = 0; r < c_rounds; ++r) round();
  v0 ^= b;
  // Marks the end of the input, so the closing rounds start from a state that differs from the one
  // after an ordinary block.
  v2 ^= 0xff;
  for (int r = 0; r < d_rounds; ++r) round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// Hashes the word, a 0xff byte, the version as four bytes, the SQL and another 0xff. For version 1
// with the word "init" that is "init", ff, 01 00 00 00, the text, ff: ten bytes more than the SQL.
// The byte 0xff never occurs in UTF-8, so the end of a word cannot be mistaken for part of it.
// This layout is as fixed as the texts themselves, since old files hold sums made with it.
std::uint64_t migration_checksum(std::string_view word, std::int32_t version,
                                 std::string_view sql) {
  std::string data(word);
  data.push_back('\xff');
  auto v = std::uint32_t(version);
  // Lowest byte first on any host, so a file moved between machines still matches: version 22 goes
  // in as 16 00 00 00 in hexadecimal.
  for (int i = 0; i < 4; ++i) data.push_back(char((v >> (8 * i)) & 0xff));
  data.append(sql);
  data.push_back('\xff');
  static constexpr std::uint8_t kZeroKey[16] = {};
  // One round per block and three at the end. These counts and the key are constants because the
  // same migration must give the same sum on every start; other values would disown every history
  // row already written.
  return siphash(1, 3, kZeroKey, data);
}

// Returns what this call applied, in order, or an empty list when the file was up to date. Names
// are checked before the database is touched, and the history is compared in full before the first
// migration runs, so a mismatch stops the run with no migration applied. A failure while applying
// is different: the migrations before it stay committed.
Result<std::vector<AppliedMigration>, MigrationError> run_migrations(
    sqlite3* db, std::span<const Migration> list) {
  // stopped: a failure of no database call; failed: of a call, with the code it failed with.
  auto stopped = [](std::string text) { return fail(MigrationError{std::move(text)}); };
  auto failed = [](std::string what, const SqlError& e) {
    return fail(MigrationError{std::move(what) + ": " + e.text, e.code});
  };
  std::vector<Parsed> embedded;
  for (const auto& m : list) {
    auto p = parse_name(m);
    if (!p) return stopped("invalid migration name " + std::string(m.name));
    embedded.push_back(std::move(*p));
  }
  // Versions have to rise for the gap check and for the order of applying, whatever order the list
  // came in. The sort is stable so that of two migrations with one version, the one later in the
  // list is the one named as the repeat.
  std::stable_sort(embedded.begin(), embedded.end(),
                   [](const Parsed& a, const Parsed& b) { return a.version < b.version; });

  const CommitsUnsynced unsynced(db);
  // Does nothing on a file that already has the table. The checksum column is text because the sum
  // uses all 64 bits without a sign, and the upper half of that range does not fit SQLite's signed
  // integer. The primary key refuses a second row for one version.
  if (auto r = exec(db, "CREATE TABLE IF NOT EXISTS " + std::string(kHistoryTable) +
                            " (version INT4 PRIMARY KEY, name VARCHAR(255), "
                            "applied_on VARCHAR(255), checksum VARCHAR(255));");
      !r)
    return failed("error asserting migrations table", r.error());

  // A history row as the file holds it, not yet checked against anything. The version is kept at
  // 64 bits so that an odd value in the file is compared as it stands instead of being cut down to
  // one that matches.
  struct Row {
    std::int64_t version;
    std::string name;
    std::string checksum;
  };
  std::vector<Row> history;
  {
    // Wrapped in a lambda so that each QX_TRY can leave with a plain SqlError and the message
    // around it is added in one place, after the call.
    auto read = [&]() -> SqlResult<void> {
      // The ascending order is relied on below, where the last row read is taken as the highest
      // version. applied_on is selected but not used, which is why the checksum is column 3.
      auto st =
          QX_TRY(Statement::prepare(db, "SELECT version, name, applied_on, checksum FROM " +
                                            std::string(kHistoryTable) + " ORDER BY version ASC;"));
      while (QX_TRY(st.step())) {
        Row row;
        row.version = QX_TRY(st.int64(0));
        // A NULL name or checksum becomes an empty text instead of a read error. It can match
        // nothing, since a parsed word is never empty and a sum has at least one digit, so such a
        // row is reported as different.
        row.name = QX_TRY(st.opt_text(1)).value_or("");
        row.checksum = QX_TRY(st.opt_text(3)).value_or("");
        history.push_back(std::move(row));
      }
      return {};
    };
    if (auto r = read(); !r) return failed("error getting applied migrations", r.error());
  }

  // The highest version the file records, or empty for a fresh file. A zero could not stand for
  // empty, because parse_name accepts version 0.
  std::optional<std::int64_t> current;
  std::set<std::int64_t> recorded;
  for (const auto& row : history) {
    // Both sides are compared as 64-bit numbers, so a recorded version beyond the 32-bit range
    // simply finds no match.
    auto it = std::find_if(embedded.begin(), embedded.end(),
                           [&](const Parsed& p) { return p.version == row.version; });
    // The file has been through a migration this program does not carry, as happens when a newer
    // program has opened it. With a list ending at 21 and a file at 22, the open stops here naming
    // V22__tally_push_packed_texts; that migration changes no schema and counts on exactly this
    // refusal.
    if (it == embedded.end())
      return stopped("migration " + display(row.version, row.name) +
                     " is missing from the filesystem");
    // The sum is worked out afresh from the embedded text and compared as decimal text, the form
    // it was stored in. It covers the comments and spaces inside the SQL too, so even a corrected
    // typo in a released migration would make every file that has applied it fail to open.
    if (it->word != row.name ||
        std::to_string(migration_checksum(it->word, it->version, it->sql)) != row.checksum)
      return stopped("applied migration " + display(row.version, row.name) +
                     " is different than filesystem one " + display(it->version, it->word));
    recorded.insert(row.version);
    // Overwritten by each row, so after the loop it holds the last one, which the ORDER BY makes
    // the highest.
    current = row.version;
  }

  // Pointers into `embedded`, which must not be sorted, grown or moved from after this point.
  std::vector<const Parsed*> pending;
  std::set<std::int64_t> seen;
  for (const auto& p : embedded) {
    if (recorded.contains(p.version)) continue;
    // A migration numbered at or below the newest recorded one can no longer run in its turn. With
    // 1, 2 and 4 recorded, an embedded 3 stops the open, so a new migration always needs a number
    // above every released one. On a fresh file `current` is empty and the test does not apply.
    if (current && p.version <= *current)
      return stopped("migration " + display(p.version, p.word) + " is missing from the filesystem");
    // insert reports false for a version already in the set. Without this the second of the pair
    // would fail only at its history row, after the first had been committed.
    if (!seen.insert(p.version).second)
      return stopped("migration " + display(p.version, p.word) +
                     " is repeated, migration versions must be unique");
    // `embedded` is sorted, so the pending ones are collected in the order they have to run.
    pending.push_back(&p);
  }
  // The usual case on a later start. It is logged as one record, and a test counts on there being
  // just that one.
  if (pending.empty()) {
    QX_INFO(kTarget, "no migrations to apply");
    return std::vector<AppliedMigration>{};
  }

  std::vector<AppliedMigration> applied;
  for (const Parsed* p : pending) {
    // Logged before the work starts, so when a migration fails or the process dies in it, the last
    // such record names the one it was in.
    QX_INFO(kTarget, "applying migration", {"migration", display(p->version, p->word)});
    // Made from the same three values the next open hashes again, so the row written here will
    // match as long as the text is unchanged.
    std::uint64_t sum = migration_checksum(p->word, p->version, p->sql);
    // The history row commits with the migration itself: a crash between the two would
    // otherwise leave a file whose next open re-runs an applied migration and fails forever.
    auto apply = [&]() -> SqlResult<void> {
      QX_TRY(exec(db, std::string(p->sql)));
      // The values are written straight into the statement without escaping. That holds only
      // because none of them can contain a quote: the version and the sum are digits, the word is
      // held to lowercase letters, digits and underscores, and the time is a formatted timestamp.
      QX_TRY(exec(db, "INSERT INTO " + std::string(kHistoryTable) +
                          " (version, name, applied_on, checksum) VALUES (" +
                          std::to_string(p->version) + ", '" + p->word + "', '" +
                          applied_on_text() + "', '" + std::to_string(sum) + "')"));
      return {};
    };
    // The first failure ends the run and the later migrations are not tried, since they may build
    // on this one. If 5 of 22 had been committed when the sixth failed, the file stays at version
    // 5 and the next open starts again with the sixth.
    if (auto r = transaction(db, apply); !r)
      return failed("error applying update " + display(p->version, p->word), r.error());
    // Added only after the commit, so the list never names a migration that was rolled back. If a
    // later one fails, the caller gets the error instead of this list.
    applied.push_back({p->version, p->word, sum});
  }
  return applied;
}

}  // namespace qx::adapters::sqlite
