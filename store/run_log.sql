CREATE TABLE IF NOT EXISTS harvest_run (run_id INTEGER PRIMARY KEY AUTOINCREMENT, program TEXT NOT NULL, listing_address TEXT NOT NULL, started TEXT NOT NULL, ended TEXT, records INTEGER NOT NULL DEFAULT 0, outcome TEXT, message TEXT, owner TEXT);
CREATE TABLE IF NOT EXISTS harvest_record (record_id INTEGER PRIMARY KEY, run_id INTEGER NOT NULL REFERENCES harvest_run(run_id));
