-- The central store of virlok-updater: every station's update history in one PostgreSQL
-- database. Run it as the database's owner, as often as you like: each version's step runs
-- once, and a newer program's file brings an older database up to date.
--
--   psql -v ON_ERROR_STOP=1 -d DATABASE -f central.sql
--
-- Then, for each station, one role of its own in the station group:
--   CREATE ROLE st1 LOGIN IN ROLE virlok_station;
-- and for whoever reads every station's records:
--   CREATE ROLE alice LOGIN IN ROLE virlok_reader;
-- A station inserts its own records and ends them; it cannot change, delete or see another
-- station's. A reader reads every record and changes none.

CREATE TABLE IF NOT EXISTS virlok_schema (version integer PRIMARY KEY);

DO $migrations$
BEGIN
    -- Version 1: the records, their indexes, the two group roles and the row-level security.
    IF NOT EXISTS (SELECT FROM virlok_schema WHERE version = 1) THEN
        IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'virlok_station') THEN
            CREATE ROLE virlok_station NOLOGIN;
        END IF;
        IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'virlok_reader') THEN
            CREATE ROLE virlok_reader NOLOGIN;
        END IF;

        CREATE TABLE virlok_updates (
            uuid uuid PRIMARY KEY,
            -- The station: its role is who wrote the row, its UUID and name what it says of
            -- itself.
            station_role name NOT NULL DEFAULT current_user,
            station_uuid uuid NOT NULL,
            station text NOT NULL,
            -- 1 at the record's begin, 2 once it ended: a copy with a lower count changes
            -- nothing.
            change_count bigint NOT NULL,
            started timestamptz NOT NULL,
            ended timestamptz,
            serial text,
            device text NOT NULL,
            version_before text,
            marker_before bigint,
            image_sha256 text NOT NULL,
            image_source text NOT NULL,
            image_path text,
            image_version text,
            signer_key text,
            image_unsigned boolean NOT NULL DEFAULT false,
            outcome text,
            reason text,
            refused boolean NOT NULL DEFAULT false,
            face text NOT NULL,
            program_version text NOT NULL,
            blocks_confirmed bigint NOT NULL DEFAULT 0,
            received timestamptz NOT NULL DEFAULT now());
        CREATE INDEX virlok_updates_by_serial ON virlok_updates (serial, started DESC);
        CREATE INDEX virlok_updates_by_started ON virlok_updates (started DESC);
        CREATE INDEX virlok_updates_by_station ON virlok_updates (station, started DESC);

        REVOKE ALL ON virlok_updates FROM PUBLIC;
        GRANT SELECT, INSERT ON virlok_updates TO virlok_station;
        -- An end, and nothing else of a record, may change.
        GRANT UPDATE (change_count, ended, outcome, reason, blocks_confirmed)
            ON virlok_updates TO virlok_station;
        GRANT SELECT ON virlok_updates TO virlok_reader;
        GRANT SELECT ON virlok_schema TO virlok_station, virlok_reader;

        ALTER TABLE virlok_updates ENABLE ROW LEVEL SECURITY;
        CREATE POLICY station_reads_own ON virlok_updates FOR SELECT TO virlok_station
            USING (station_role = current_user);
        CREATE POLICY station_inserts_own ON virlok_updates FOR INSERT TO virlok_station
            WITH CHECK (station_role = current_user);
        CREATE POLICY station_ends_own ON virlok_updates FOR UPDATE TO virlok_station
            USING (station_role = current_user) WITH CHECK (station_role = current_user);
        CREATE POLICY reader_reads_all ON virlok_updates FOR SELECT TO virlok_reader
            USING (true);

        INSERT INTO virlok_schema VALUES (1);
    END IF;
END
$migrations$;
