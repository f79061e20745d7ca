-- Change notifications for localcloud's realtime: every table in publication supabase_realtime gets
-- a row trigger that announces each insert, update and delete on channel localcloud_changes.
-- Only the primary key travels, with the household of a row only its members may read (a NOTIFY
-- payload is limited to 8000 bytes and a family's document is far larger); localcloud reads the row
-- back once and checks each subscriber's own claims.
-- Applied after the schema; safe to apply again, and again after tables join the publication.

create schema if not exists localcloud;
revoke all on schema localcloud from public;

-- The trigger's arguments are the household column of a table that only its household's members
-- may read ('' for any other table), then the primary key columns, so no catalogue lookup runs per
-- row. Only those columns are read out of the row: turning the whole row into JSON would copy a
-- family's document once more on every write, which costs more than the write itself.
create or replace function localcloud.notify_change() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
  key jsonb := '{}';
  household text;
  changed record := case when tg_op = 'DELETE' then old else new end;
begin
  if cardinality(tg_argv) > 1 then
    execute 'select jsonb_build_object('
            || (select string_agg(format('%L, ($1).%I', k, k), ', ')
                from unnest(tg_argv) with ordinality a(k, n) where n > 1)
            || ')'
      into key
      using changed;
  end if;
  if tg_argv[0] <> '' then
    execute format('select ($1).%I::text', tg_argv[0]) into household using changed;
  end if;
  perform pg_notify('localcloud_changes', json_strip_nulls(json_build_object(
    'schema', tg_table_schema,
    'table', tg_table_name,
    'type', tg_op,
    'commit_timestamp', to_char(now() at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
    'key', key,
    'household', household))::text);
  return null;
end
$$;

-- Realtime keeps the households of each account it serves, and asks the database about a change of
-- such a table only for the readers in its household: the others could not read it. Every change of
-- a membership is announced (the account alone), so what realtime keeps follows it at once.
create or replace function localcloud.notify_membership() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
  if tg_op <> 'INSERT' then
    perform pg_notify('localcloud_changes', json_build_object('member', old.user_id)::text);
  end if;
  if tg_op <> 'DELETE' and (tg_op = 'INSERT' or new.user_id is distinct from old.user_id) then
    perform pg_notify('localcloud_changes', json_build_object('member', new.user_id)::text);
  end if;
  return null;
end
$$;

revoke all on function localcloud.notify_membership() from public;

drop trigger if exists localcloud_notify_membership on public.household_members;
create trigger localcloud_notify_membership after insert or update or delete on public.household_members
  for each row execute function localcloud.notify_membership();

-- The households of the given accounts, for realtime alone.
create or replace function localcloud.households_of(accounts uuid[]) returns table (account text, household text)
language sql stable security definer set search_path = ''
as $$
  select m.user_id::text, m.household_id::text from public.household_members m where m.user_id = any(accounts)
$$;

revoke all on function localcloud.households_of(uuid[]) from public;
grant execute on function localcloud.households_of(uuid[]) to authenticator;

revoke all on function localcloud.notify_change() from public;

-- Decides for each reader, under its role and claims, whether row-level security lets it see one
-- row, and reads the row itself once for all of them: once per API role among those who may see it,
-- since column grants differ by role while row-level security only hides whole rows. One call
-- serves every subscriber of a change. A reader whose check fails (a missing grant, say) gets no
-- row, and so does a reader whose session has ended; the others are unaffected. Only localcloud
-- may call it, since it switches to any API role.
--
-- Each visible reader gets one result row: `source` is the reader whose row holds the record (its
-- own, or the first of its role's), and only that row carries `record`. A record whose JSON is over
-- max_record_bytes comes back as hosted realtime sends it: only the values of at most 64 bytes,
-- with too_large set (hosted adds "Error 413: Payload Too Large").
drop function if exists localcloud.read_as_each(jsonb, text, text, jsonb);
create or replace function localcloud.read_as_each(
  readers jsonb,  -- [{"role": "authenticated", "claims": {…}}, …]
  table_schema text,
  table_name text,
  key jsonb,      -- {column: value} of the primary key
  max_record_bytes int default 1048576
) returns table (reader int, source int, record text, too_large boolean)
language plpgsql set search_path = ''
as $$
declare
  relation regclass := format('%I.%I', table_schema, table_name)::regclass;
  condition text;
  values_in_order text[];
  one jsonb;
  role_name text;
  visible boolean;
  whole text;
  read_by jsonb := '{}';  -- role: the reader whose row holds that role's record
begin
  -- Each key value cast to its column's type, so the primary key's index finds the row.
  select string_agg(format('t.%I = $1[%s]::%s', a.attname, k.n, format_type(a.atttypid, a.atttypmod)), ' and '),
         array_agg(k.value order by k.n)
    into condition, values_in_order
  from jsonb_each_text(key) with ordinality as k(name, value, n)
  join pg_catalog.pg_attribute a on a.attrelid = relation and a.attname = k.name and not a.attisdropped;
  if condition is null then
    return;
  end if;

  for one, reader in select r.value, r.n::int - 1 from jsonb_array_elements(readers) with ordinality as r(value, n) loop
    begin
      -- A signed-out user's token may not have expired yet; its session is what ended. Looked up
      -- as localcloud itself, before switching to the reader.
      perform set_config('role', 'none', true);
      if one -> 'claims' ? 'session_id' and not exists (
           select 1 from auth.sessions s where s.id = (one -> 'claims' ->> 'session_id')::uuid) then
        continue;
      end if;
      role_name := one ->> 'role';
      perform set_config('role', role_name, true);
      perform set_config('request.jwt.claims', (one -> 'claims')::text, true);
      perform set_config('request.headers', '{}', true);
      -- The check reads no column outside the key and the policies, so a family's document is
      -- not copied for it.
      execute 'select exists (select 1 from ' || relation::text || ' t where ' || condition || ')'
        into visible using values_in_order;
      if not visible then
        continue;
      end if;
      if read_by ? role_name then
        source := (read_by ->> role_name)::int;
        record := null;
        too_large := null;
        return next;
        continue;
      end if;
      -- row_to_json writes a jsonb column's text out directly, where to_jsonb would first rebuild
      -- the whole document as a new jsonb value.
      execute 'select row_to_json(t)::text from ' || relation::text || ' t where ' || condition
        into whole using values_in_order;
      if whole is null then
        continue;
      end if;
      too_large := octet_length(whole) > max_record_bytes;
      if too_large then
        select coalesce(json_object_agg(c.key, c.value), '{}')::text into record
        from json_each(whole::json) c
        where octet_length(c.value::text) <= 64;
      else
        record := whole;
      end if;
      whole := null;
      read_by := read_by || jsonb_build_object(role_name, reader);
      source := reader;
      return next;
    exception when others then
      null;
    end;
  end loop;
  perform set_config('role', 'none', true);
end
$$;

revoke all on function localcloud.read_as_each(jsonb, text, text, jsonb, int) from public;
grant usage on schema localcloud to authenticator;
grant execute on function localcloud.read_as_each(jsonb, text, text, jsonb, int) to authenticator;

-- Installs (or refreshes) the trigger on each published table that has a primary key; a table
-- without one cannot be read back by key, so it is skipped with a warning.
create or replace function localcloud.install_change_triggers() returns void
language plpgsql set search_path = ''
as $$
declare
  published record;
  key_columns text[];
  household_column text;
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

    -- Member-scoped: row-level security is on, and every policy that lets a row be read is exactly
    -- the membership check on its household_id. Any other policy leaves the decision to the read-back.
    select case when c.relrowsecurity
                 and exists (select 1 from pg_catalog.pg_attribute a
                             where a.attrelid = c.oid and a.attname = 'household_id' and not a.attisdropped)
                 and not exists (select 1 from pg_catalog.pg_policies p
                                 where p.schemaname = published.schemaname and p.tablename = published.tablename
                                   and p.cmd in ('SELECT', 'ALL') and p.permissive = 'PERMISSIVE'
                                   and p.qual is distinct from 'private.is_household_member(household_id)')
                then 'household_id' else '' end
      into household_column
    from pg_catalog.pg_class c where c.oid = published.relid;

    execute format('drop trigger if exists localcloud_notify_change on %I.%I',
                   published.schemaname, published.tablename);
    if key_columns is null then
      raise warning 'localcloud: %.% has no primary key; its changes are not delivered',
        published.schemaname, published.tablename;
      continue;
    end if;
    execute format(
      'create trigger localcloud_notify_change after insert or update or delete on %I.%I '
      'for each row execute function localcloud.notify_change(%L, %s)',
      published.schemaname, published.tablename, household_column,
      (select string_agg(quote_literal(k), ', ') from unnest(key_columns) k));
  end loop;
end
$$;

revoke all on function localcloud.install_change_triggers() from public;

select localcloud.install_change_triggers();
