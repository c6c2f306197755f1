-- Oracle behaviour that orafce leaves out, and the emulated ERP package
-- functions that statements call inside SQL. Installed by kordo-db init into
-- the schema compat (first on every connection's search path) and the ERP schemas.
CREATE SCHEMA IF NOT EXISTS compat;

-- TRUNC of a timestamp stays a timestamp (orafce's goes through timestamptz).
CREATE OR REPLACE FUNCTION compat.trunc(v timestamp) RETURNS timestamp(0)
  LANGUAGE sql IMMUTABLE AS $$ SELECT date_trunc('day', v)::timestamp(0) $$;
CREATE OR REPLACE FUNCTION compat.trunc(v timestamp, fmt text) RETURNS timestamp(0)
  LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE upper(fmt)
      WHEN 'MM' THEN date_trunc('month', v) WHEN 'MONTH' THEN date_trunc('month', v)
      WHEN 'YYYY' THEN date_trunc('year', v) WHEN 'YEAR' THEN date_trunc('year', v)
      WHEN 'HH24' THEN date_trunc('hour', v) WHEN 'HH' THEN date_trunc('hour', v)
      WHEN 'MI' THEN date_trunc('minute', v)
      ELSE date_trunc('day', v) END::timestamp(0) $$;
CREATE OR REPLACE FUNCTION compat.trunc(v numeric) RETURNS numeric
  LANGUAGE sql IMMUTABLE AS $$ SELECT pg_catalog.trunc(v) $$;
CREATE OR REPLACE FUNCTION compat.trunc(v numeric, d numeric) RETURNS numeric
  LANGUAGE sql IMMUTABLE AS $$ SELECT pg_catalog.trunc(v, d::int) $$;

-- KORDO.PKG_KORDO: the session's current company lives in a session setting
CREATE OR REPLACE FUNCTION kordo.pkg_kordo__set_empresa(p_empresa numeric) RETURNS numeric
  LANGUAGE sql AS $$ SELECT nullif(set_config('kordo.empresa', coalesce(p_empresa::text, ''), false), '')::numeric $$;
CREATE OR REPLACE FUNCTION kordo.pkg_kordo__get_empresa() RETURNS numeric
  LANGUAGE sql STABLE AS $$ SELECT nullif(current_setting('kordo.empresa', true), '')::numeric $$;

