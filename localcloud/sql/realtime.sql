-- Change notifications for localcloud's realtime: every table in publication supabase_realtime gets
-- a row trigger that announces each insert, update and delete on channel localcloud_changes.
-- Only the primary key travels (a NOTIFY payload is limited to 8000 bytes and a family's document
-- is far larger); localcloud reads the row back under each subscriber's own claims. Applied after
-- the schema; safe to apply again, and again after tables join the publication.

create schema if not exists localcloud;
revoke all on schema localcloud from public;

-- The primary key columns arrive as trigger arguments, so no catalogue lookup runs per row.
create or replace function localcloud.notify_change() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
  changed jsonb := to_jsonb(case when tg_op = 'DELETE' then old else new end);
  key jsonb := '{}';
  column_name text;
begin
  foreach column_name in array tg_argv loop
    key := key || jsonb_build_object(column_name, changed -> column_name);
  end loop;
  perform pg_notify('localcloud_changes', json_build_object(
    'schema', tg_table_schema,
    'table', tg_table_name,
    'type', tg_op,
    'commit_timestamp', to_char(now() at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
    'key', key)::text);
  return null;
end
$$;

revoke all on function localcloud.notify_change() from public;

-- Installs (or refreshes) the trigger on each published table that has a primary key; a table
-- without one cannot be read back by key, so it is skipped with a warning.
create or replace function localcloud.install_change_triggers() returns void
language plpgsql set search_path = ''
as $$
declare
  published record;
  key_columns text[];
begin
  for published in
    select c.oid as relid, p.schemaname, p.tablename
    from pg_catalog.pg_publication_tables p
    join pg_catalog.pg_namespace n on n.nspname = p.schemaname
    join pg_catalog.pg_class c on c.relnamespace = n.oid and c.relname = p.tablename
    where p.pubname = 'supabase_realtime'
  loop
    select array_agg(a.attname::text order by array_position(i.indkey::int2[], a.attnum))
      into key_columns
    from pg_catalog.pg_index i
    join pg_catalog.pg_attribute a on a.attrelid = i.indrelid and a.attnum = any(i.indkey)
    where i.indrelid = published.relid and i.indisprimary;

    execute format('drop trigger if exists localcloud_notify_change on %I.%I',
                   published.schemaname, published.tablename);
    if key_columns is null then
      raise warning 'localcloud: %.% has no primary key; its changes are not delivered',
        published.schemaname, published.tablename;
      continue;
    end if;
    execute format(
      'create trigger localcloud_notify_change after insert or update or delete on %I.%I '
      'for each row execute function localcloud.notify_change(%s)',
      published.schemaname, published.tablename,
      (select string_agg(quote_literal(k), ', ') from unnest(key_columns) k));
  end loop;
end
$$;

revoke all on function localcloud.install_change_triggers() from public;

select localcloud.install_change_triggers();
