-- Kinloom's cloud schema. Run it in the Supabase SQL Editor of your project; running it again does no harm.
--
-- Who may do what (every rule is for signed-in users; the anonymous key reaches nothing):
--   households         read: its creator, its members, and whoever has just looked its code up on the join
--                      path; insert: anyone, as its creator; update: its creator, and only to ask for a new
--                      invite code. The database makes every invite code; a code the client sends is replaced.
--   household_members  read and delete: one's own memberships, and every membership of a household one
--                      created; insert or update: one's own membership of a household one created or whose
--                      code one has just looked up, unless its creator removed one. A removal by the creator
--                      renews the code and bars the account until the creator invites its address again.
--   join_requests      insert and read: one's own. Each row is one look-up of an invite code: the database
--                      fills in the household it opens, and refuses look-ups after too many wrong codes.
--   household_state    read and write: members, with updated_by the writer; version counts the writes.
--   user_backups       read and write: the owner; version counts the writes.
--   private.sent_mails none for the API roles: the edge functions count the mails they send there, through
--                      their own role kinloom_functions, which can read no more than those checks need.
--
-- A code is learnt only through join_requests, one look-up per request and a limited number of wrong ones
-- per account, so no request can tell whether a code it was not given exists.

create schema if not exists private;

-- Tables

create table if not exists public.households (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  invite_code text not null,
  -- Set null, not cascade: the household and its shared copy belong to the other members too.
  created_by uuid default auth.uid() references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  constraint households_invite_code_key unique (invite_code),
  constraint households_invite_code_check check (invite_code ~ '^[ABCDEFGHJKLMNPQRSTUVWXYZ23456789]{6}$'),
  -- Names go into mail subjects and texts.
  constraint households_name_check check (char_length(name) <= 100 and name !~ '[\x01-\x1f\x7f-\x9f]')
);

create table if not exists public.household_members (
  household_id uuid not null references public.households (id) on delete cascade,
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  role text not null default 'parent',
  primary key (household_id, user_id)
);

-- Finding one's household filters on user_id alone.
create index if not exists household_members_user_id_idx on public.household_members (user_id);

create table if not exists public.household_state (
  household_id uuid primary key references public.households (id) on delete cascade,
  state jsonb not null,
  updated_by uuid default auth.uid() references auth.users (id) on delete set null
);

create table if not exists public.user_backups (
  user_id uuid primary key default auth.uid() references auth.users (id) on delete cascade,
  state jsonb not null
);

-- Each stored copy counts its writes. A device says which version it merged onto, and its write is
-- refused when another has landed since (a conditional update on version); then it pulls, merges and
-- tries again. The count is kept here, not by the clients, so that every write advances it, including
-- upserts from devices that do not look at it.
alter table public.household_state add column if not exists version bigint not null default 1;
alter table public.user_backups add column if not exists version bigint not null default 1;

create or replace function private.count_copy_write() returns trigger
language plpgsql set search_path = ''
as $$
begin
  if tg_op = 'INSERT' then
    new.version := 1;
  else
    new.version := old.version + 1;
  end if;
  return new;
end
$$;

create or replace trigger household_state_count_write
  before insert or update on public.household_state
  for each row execute function private.count_copy_write();

create or replace trigger user_backups_count_write
  before insert or update on public.user_backups
  for each row execute function private.count_copy_write();

-- Household control and the join path: names within the rule, members' addresses for their household's
-- creator, one row per look-up of a code, and the edge functions' mail log.

-- Names stored before the rule existed are brought within it, so that the rule can hold for every row.
update public.households set name = left(regexp_replace(name, '[\x01-\x1f\x7f-\x9f]+', ' ', 'g'), 100)
where char_length(name) > 100 or name ~ '[\x01-\x1f\x7f-\x9f]';

do $$
begin
  if not exists (
    select 1 from pg_constraint where conrelid = 'public.households'::regclass and conname = 'households_name_check'
  ) then
    alter table public.households add constraint households_name_check
      check (char_length(name) <= 100 and name !~ '[\x01-\x1f\x7f-\x9f]');
  end if;
end
$$;

-- The member's address as the account had it on joining, so that the creator can tell members apart.
alter table public.household_members add column if not exists email text;

create table if not exists public.join_requests (
  id bigint generated always as identity primary key,
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  invite_code text not null check (char_length(invite_code) <= 32),
  -- Filled in by the database: the household the code opened, or null for a wrong code.
  household_id uuid references public.households (id) on delete cascade,
  requested_at timestamptz not null default now()
);

create index if not exists join_requests_user_id_idx on public.join_requests (user_id, requested_at);

-- One row per mail the edge functions sent in the last hour, so that they can limit mails per caller
-- and per recipient.
create table if not exists private.sent_mails (
  id bigint generated always as identity primary key,
  kind text not null,
  sent_by uuid not null references auth.users (id) on delete cascade,
  recipient text not null,
  sent_at timestamptz not null default now()
);

create index if not exists sent_mails_sent_by_idx on private.sent_mails (kind, sent_by, sent_at);
create index if not exists sent_mails_recipient_idx on private.sent_mails (kind, recipient, sent_at);

alter table private.sent_mails enable row level security;
revoke all on private.sent_mails from public, anon, authenticated;

-- The earlier, invitation-only count; sent_mails replaces it.
drop table if exists private.member_invitations;

-- Helpers for the access rules. They run as their owner so that a rule on one table can consult
-- another without that table's own rules recursing back; each answers only about the caller.

create or replace function private.is_household_member(household uuid) returns boolean
language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.household_members m
    where m.household_id = household and m.user_id = auth.uid()
  )
$$;

create or replace function private.is_household_creator(household uuid) returns boolean
language sql stable security definer set search_path = ''
as $$
  select exists (select 1 from public.households h where h.id = household and h.created_by = auth.uid())
$$;

-- Accounts the creator removed from a household, with the address they had, until the creator invites
-- that address again: a removed member cannot rejoin with any code, old or new.
create table if not exists private.household_removals (
  household_id uuid not null references public.households (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  email text,
  removed_at timestamptz not null default now(),
  primary key (household_id, user_id)
);

alter table private.household_removals enable row level security;
revoke all on private.household_removals from public, anon, authenticated;

-- The creator, or whoever looked the household's current code up in the last few minutes (the app joins
-- right after its look-up) and was not removed from it: a new code shuts out look-ups of the old one.
create or replace function private.may_join_household(household uuid) returns boolean
language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.households h
    where h.id = household
      and (
        h.created_by = auth.uid()
        or (
          exists (
            select 1 from public.join_requests r
            where r.user_id = auth.uid() and r.household_id = h.id and r.invite_code = h.invite_code
              and r.requested_at > now() - interval '10 minutes'
          )
          and not exists (
            select 1 from private.household_removals x where x.household_id = h.id and x.user_id = auth.uid()
          )
        )
      )
  )
$$;

-- A household whose creator's account is gone and that has no members left can be reached by
-- nobody who owns it: remove it with its shared copy instead of keeping a family's data forever.
create or replace function private.drop_abandoned_household() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
  household uuid;
begin
  if tg_op = 'DELETE' then
    household := old.household_id;
  else
    household := new.id;
  end if;
  delete from public.households h
  where h.id = household
    and h.created_by is null
    and not exists (select 1 from public.household_members m where m.household_id = h.id);
  return null;
end
$$;

-- The creator removing someone else bars that account and renews the code in the same transaction, so the
-- removed member can neither rejoin nor learn the code that replaces the one it knew. Leaving, and rows
-- taken with a deleted household or account, bar nobody.
create or replace function private.bar_removed_member() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
  if old.user_id is distinct from auth.uid() and exists (
    select 1 from public.households h where h.id = old.household_id and h.created_by = auth.uid()
  ) and exists (select 1 from auth.users u where u.id = old.user_id) then
    insert into private.household_removals (household_id, user_id, email)
    values (old.household_id, old.user_id, lower(old.email))
    on conflict (household_id, user_id) do update set email = excluded.email, removed_at = now();
    -- Any value asks for a new code: the households trigger replaces it.
    update public.households set invite_code = invite_code where id = old.household_id;
  end if;
  return null;
end
$$;

create or replace trigger household_members_bar_removed
  after delete on public.household_members
  for each row execute function private.bar_removed_member();

create or replace trigger household_members_drop_abandoned
  after delete on public.household_members
  for each row execute function private.drop_abandoned_household();

create or replace trigger households_drop_abandoned
  after update of created_by on public.households
  for each row when (new.created_by is null)
  execute function private.drop_abandoned_household();

-- Invite codes come from the database alone: six characters of the 32-symbol alphabet, each from one byte of
-- a random UUID (gen_random_uuid draws from the server's cryptographic source; its first six bytes carry no
-- version bits, and 256 is a multiple of 32, so every symbol is equally likely). Whatever code a client sends
-- on insert, or when it sets invite_code to ask for a new one, is replaced, so inserting households can never
-- test whether a code is taken.
create or replace function private.new_invite_code() returns text
language plpgsql volatile security definer set search_path = ''
as $$
declare
  alphabet constant text := 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
  bytes bytea;
  code text;
begin
  -- Volatile, so that it sees rows inserted earlier by the same statement.
  for attempt in 1..100 loop
    bytes := uuid_send(gen_random_uuid());
    code := '';
    for i in 0..5 loop
      code := code || substr(alphabet, get_byte(bytes, i) % 32 + 1, 1);
    end loop;
    if not exists (select 1 from public.households h where h.invite_code = code) then
      return code;
    end if;
  end loop;
  raise exception 'Could not find a free invite code.';
end
$$;

create or replace function private.issue_invite_code() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
  new.invite_code := private.new_invite_code();
  return new;
end
$$;

create or replace trigger households_issue_invite_code
  before insert or update of invite_code on public.households
  for each row execute function private.issue_invite_code();

-- A member's address comes from their account, never from the request.
create or replace function private.fill_member_email() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
  new.email := (select u.email from auth.users u where u.id = new.user_id);
  return new;
end
$$;

create or replace trigger household_members_fill_email
  before insert or update on public.household_members
  for each row execute function private.fill_member_email();

update public.household_members m set email = u.email
from auth.users u where u.id = m.user_id and m.email is null;

-- Answers a join request: the database alone decides the household, the caller and the time. Rows of one
-- request are refused after the first, so that a batch cannot learn about many codes before its wrong ones
-- are counted; the count is kept under a per-account lock, so parallel requests cannot exceed it either.
create or replace function private.answer_join_request() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
  caller uuid := auth.uid();
  wrong int;
begin
  if current_setting('kinloom.join_requested', true) = 'yes' then
    raise exception 'Send one invite code per request.';
  end if;
  perform set_config('kinloom.join_requested', 'yes', true);
  if caller is null then
    raise exception 'Sign in first.' using errcode = '42501';
  end if;

  perform pg_advisory_xact_lock(hashtext('join_requests'), hashtext(caller::text));
  delete from public.join_requests r where r.user_id = caller and r.requested_at < now() - interval '1 hour';
  select count(*) into wrong from public.join_requests r where r.user_id = caller and r.household_id is null;
  -- Ten wrong codes an hour per account.
  if wrong >= 10 then
    raise exception 'Too many wrong invite codes. Try again in an hour.';
  end if;

  new.user_id := caller;
  new.invite_code := upper(btrim(new.invite_code));
  new.requested_at := now();
  -- A code opens nothing to an account removed from its household; the look-up counts as a wrong one.
  new.household_id := (
    select h.id from public.households h
    where h.invite_code = new.invite_code
      and not exists (select 1 from private.household_removals x where x.household_id = h.id and x.user_id = caller)
  );
  return new;
end
$$;

create or replace trigger join_requests_answer
  before insert on public.join_requests
  for each row execute function private.answer_join_request();

-- Join requests are written only by inserting and only as the database answers them.
revoke all on public.join_requests from public, anon, authenticated;
grant select, insert (invite_code) on public.join_requests to authenticated;
alter table public.join_requests enable row level security;

drop policy if exists "join_requests: one's own" on public.join_requests;
create policy "join_requests: one's own" on public.join_requests
  for select to authenticated
  using (user_id = (select auth.uid()));

drop policy if exists "join_requests: one asks as oneself" on public.join_requests;
create policy "join_requests: one asks as oneself" on public.join_requests
  for insert to authenticated
  with check (user_id = (select auth.uid()));

revoke all on function private.new_invite_code() from public, anon, authenticated;
revoke all on function private.issue_invite_code() from public, anon, authenticated;
revoke all on function private.fill_member_email() from public, anon, authenticated;
revoke all on function private.answer_join_request() from public, anon, authenticated;
revoke all on function private.bar_removed_member() from public, anon, authenticated;

-- The header that once carried the code to the access rules; joining now goes through join_requests.
drop policy if exists "households: creators, members and holders of the code read" on public.households;
drop function if exists private.request_invite_code();

revoke all on function private.is_household_member(uuid) from public, anon;
revoke all on function private.is_household_creator(uuid) from public, anon;
revoke all on function private.may_join_household(uuid) from public, anon;
revoke all on function private.drop_abandoned_household() from public, anon, authenticated;
revoke all on function private.count_copy_write() from public, anon, authenticated;
grant usage on schema private to authenticated;
grant execute on function private.is_household_member(uuid) to authenticated;
grant execute on function private.is_household_creator(uuid) to authenticated;
grant execute on function private.may_join_household(uuid) to authenticated;

-- Access rules

grant select, insert, update, delete on public.households, public.household_members,
  public.household_state, public.user_backups to authenticated;
-- A household's creator may change only its invite code, and only to a new one that the database makes.
revoke insert, update on public.households from authenticated;
grant insert (name, invite_code), update (invite_code) on public.households to authenticated;

alter table public.households enable row level security;
alter table public.household_members enable row level security;
alter table public.household_state enable row level security;
alter table public.user_backups enable row level security;

drop policy if exists "households: creators, members and those who looked its code up read" on public.households;
create policy "households: creators, members and those who looked its code up read" on public.households
  for select to authenticated
  using (
    created_by = (select auth.uid())
    or private.is_household_member(id)
    or private.may_join_household(id)
  );

drop policy if exists "households: the creator asks for a new code" on public.households;
create policy "households: the creator asks for a new code" on public.households
  for update to authenticated
  using (created_by = (select auth.uid()))
  with check (created_by = (select auth.uid()));

drop policy if exists "households: created by the caller" on public.households;
create policy "households: created by the caller" on public.households
  for insert to authenticated
  with check (created_by = (select auth.uid()));

drop policy if exists "household_members: one's own are read" on public.household_members;
drop policy if exists "household_members: one's own, and the creator all, are read" on public.household_members;
create policy "household_members: one's own, and the creator all, are read" on public.household_members
  for select to authenticated
  using (user_id = (select auth.uid()) or private.is_household_creator(household_id));

drop policy if exists "household_members: one joins with the code" on public.household_members;
create policy "household_members: one joins with the code" on public.household_members
  for insert to authenticated
  with check (user_id = (select auth.uid()) and private.may_join_household(household_id));

-- Joining again is an upsert that updates the existing row; the same check keeps it from
-- moving a membership into a household whose code the caller has not looked up.
drop policy if exists "household_members: one joins again with the code" on public.household_members;
create policy "household_members: one joins again with the code" on public.household_members
  for update to authenticated
  using (user_id = (select auth.uid()))
  with check (user_id = (select auth.uid()) and private.may_join_household(household_id));

drop policy if exists "household_members: one leaves" on public.household_members;
drop policy if exists "household_members: one leaves, or the creator removes" on public.household_members;
create policy "household_members: one leaves, or the creator removes" on public.household_members
  for delete to authenticated
  using (user_id = (select auth.uid()) or private.is_household_creator(household_id));

drop policy if exists "household_state: members read" on public.household_state;
create policy "household_state: members read" on public.household_state
  for select to authenticated
  using (private.is_household_member(household_id));

drop policy if exists "household_state: members write as themselves" on public.household_state;
create policy "household_state: members write as themselves" on public.household_state
  for insert to authenticated
  with check (private.is_household_member(household_id) and updated_by = (select auth.uid()));

drop policy if exists "household_state: members update as themselves" on public.household_state;
create policy "household_state: members update as themselves" on public.household_state
  for update to authenticated
  using (private.is_household_member(household_id))
  with check (private.is_household_member(household_id) and updated_by = (select auth.uid()));

drop policy if exists "user_backups: the owner alone" on public.user_backups;
create policy "user_backups: the owner alone" on public.user_backups
  for all to authenticated
  using (user_id = (select auth.uid()))
  with check (user_id = (select auth.uid()));

-- The edge functions' role: it reads households and memberships to check what a caller claims, and keeps
-- the mail log; nothing else. A local server gives it a login; a hosted project gives it a password (README).
do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'kinloom_functions') then
    create role kinloom_functions nologin noinherit;
  end if;
end
$$;

grant usage on schema public, private to kinloom_functions;
grant select (id, name, invite_code, created_by) on public.households to kinloom_functions;
grant select (household_id, user_id) on public.household_members to kinloom_functions;
grant select, insert, delete on private.sent_mails to kinloom_functions;
-- The creator inviting a removed member's address again lifts that member's bar.
grant select, delete on private.household_removals to kinloom_functions;

drop policy if exists "households: the functions read" on public.households;
create policy "households: the functions read" on public.households
  for select to kinloom_functions using (true);

drop policy if exists "household_members: the functions read" on public.household_members;
create policy "household_members: the functions read" on public.household_members
  for select to kinloom_functions using (true);

drop policy if exists "household_removals: the functions lift bars" on private.household_removals;
create policy "household_removals: the functions lift bars" on private.household_removals
  for all to kinloom_functions using (true) with check (true);

drop policy if exists "sent_mails: the functions keep the log" on private.sent_mails;
create policy "sent_mails: the functions keep the log" on private.sent_mails
  for all to kinloom_functions using (true) with check (true);

-- Live changes of the shared copy; the realtime service delivers each to subscribers who may read the row.

do $$
begin
  if not exists (select 1 from pg_publication where pubname = 'supabase_realtime') then
    create publication supabase_realtime;
  end if;
  if not exists (
    select 1 from pg_publication_tables
    where pubname = 'supabase_realtime' and schemaname = 'public' and tablename = 'household_state'
  ) then
    alter publication supabase_realtime add table public.household_state;
  end if;
end
$$;

-- The household's calendar address for phones: a secret token in a subscription address, served by the
-- edge function family-calendar. Only the token's hash is kept, so the table gives away no address; the
-- creator gets the token once, when it is made. A new token replaces the old at once, and removing the row
-- turns the address off. The function keeps each event's sequence number and modification time here, so
-- that they hold from one request to the next, and counts requests per hour against the token.
create table if not exists private.calendar_feeds (
  household_id uuid primary key references public.households (id) on delete cascade,
  token_hash bytea not null unique check (octet_length(token_hash) = 32),
  -- The creator's zone when the address was made: weekly activities happen at its wall-clock times.
  time_zone text not null check (char_length(time_zone) <= 64),
  created_at timestamptz not null default now(),
  event_stamps jsonb not null default '{}',
  window_started_at timestamptz not null default now(),
  window_requests int not null default 0
);

alter table private.calendar_feeds enable row level security;
revoke all on private.calendar_feeds from public, anon, authenticated, kinloom_functions;

-- Makes (or replaces) the household's address and returns its token, once: 64 hex digits from two random
-- UUIDs (244 random bits). Only the household's creator may.
create or replace function public.create_calendar_address(household uuid, time_zone text) returns text
language plpgsql volatile security definer set search_path = ''
as $$
declare
  token text;
begin
  if auth.uid() is null
    or not exists (select 1 from public.households h where h.id = household and h.created_by = auth.uid()) then
    raise exception 'Only the person who created this household can make its calendar address.'
      using errcode = '42501';
  end if;
  if time_zone is null or char_length(time_zone) > 64
    or not exists (select 1 from pg_catalog.pg_timezone_names z where z.name = time_zone) then
    raise exception 'Unknown time zone.' using errcode = '22023';
  end if;
  token := encode(uuid_send(gen_random_uuid()) || uuid_send(gen_random_uuid()), 'hex');
  insert into private.calendar_feeds as f (household_id, token_hash, time_zone)
  values (household, sha256(convert_to(token, 'UTF8')), time_zone)
  on conflict (household_id) do update
    set token_hash = excluded.token_hash, time_zone = excluded.time_zone, created_at = now(),
        window_started_at = now(), window_requests = 0;
  return token;
end
$$;

-- Turns the household's address off; only its creator may. True when there was one.
create or replace function public.remove_calendar_address(household uuid) returns boolean
language plpgsql volatile security definer set search_path = ''
as $$
begin
  if auth.uid() is null
    or not exists (select 1 from public.households h where h.id = household and h.created_by = auth.uid()) then
    raise exception 'Only the person who created this household can turn its calendar address off.'
      using errcode = '42501';
  end if;
  delete from private.calendar_feeds f where f.household_id = household;
  return found;
end
$$;

-- Whether the household has an address: for its members and creator, never the token. Anyone else learns
-- nothing (false), not even whether the household exists.
create or replace function public.calendar_address_on(household uuid) returns boolean
language sql stable security definer set search_path = ''
as $$
  select exists (select 1 from private.calendar_feeds f where f.household_id = household)
    and (private.is_household_member(household) or private.is_household_creator(household))
$$;

-- The feed function's one read: the household behind a token's hash, with its name, its stored copy, its
-- zone and the kept event stamps, and whether this request is within the hour's allowance (60 per token).
-- Each call counts one request; over the allowance the copy is left out. An unknown hash finds no row after
-- the same look-up.
create or replace function private.family_calendar(token_hash bytea)
returns table (household_name text, state jsonb, time_zone text, event_stamps jsonb, allowed boolean)
language plpgsql volatile security definer set search_path = ''
as $$
begin
  return query
  with hit as (
    update private.calendar_feeds f set
      window_started_at = case when f.window_started_at < now() - interval '1 hour' then now()
                               else f.window_started_at end,
      window_requests = case when f.window_started_at < now() - interval '1 hour' then 1
                             else f.window_requests + 1 end
    where f.token_hash = family_calendar.token_hash
    returning f.household_id, f.time_zone, f.event_stamps, f.window_requests
  )
  select h.name, case when hit.window_requests <= 60 then s.state end, hit.time_zone, hit.event_stamps,
         hit.window_requests <= 60
  from hit
  join public.households h on h.id = hit.household_id
  left join public.household_state s on s.household_id = hit.household_id;
end
$$;

-- Keeps the event stamps the feed function worked out, for the household of that token only.
create or replace function private.save_family_calendar_stamps(token_hash bytea, stamps jsonb) returns void
language plpgsql volatile security definer set search_path = ''
as $$
begin
  if jsonb_typeof(stamps) is distinct from 'object' or octet_length(stamps::text) > 4194304 then
    raise exception 'The event stamps must be one object of at most 4 MiB.' using errcode = '22023';
  end if;
  update private.calendar_feeds f set event_stamps = stamps where f.token_hash = save_family_calendar_stamps.token_hash;
end
$$;

-- Only the creator can turn the address off, so it goes when the creator's account does.
create or replace function private.drop_orphaned_calendar_address() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
  delete from private.calendar_feeds f where f.household_id = new.id;
  return null;
end
$$;

create or replace trigger households_drop_orphaned_calendar_address
  after update of created_by on public.households
  for each row when (new.created_by is null)
  execute function private.drop_orphaned_calendar_address();

revoke all on function private.drop_orphaned_calendar_address() from public, anon, authenticated;
revoke all on function public.create_calendar_address(uuid, text) from public, anon;
revoke all on function public.remove_calendar_address(uuid) from public, anon;
revoke all on function public.calendar_address_on(uuid) from public, anon;
grant execute on function public.create_calendar_address(uuid, text) to authenticated;
grant execute on function public.remove_calendar_address(uuid) to authenticated;
grant execute on function public.calendar_address_on(uuid) to authenticated;
revoke all on function private.family_calendar(bytea) from public, anon, authenticated;
revoke all on function private.save_family_calendar_stamps(bytea, jsonb) from public, anon, authenticated;
grant execute on function private.family_calendar(bytea) to kinloom_functions;
grant execute on function private.save_family_calendar_stamps(bytea, jsonb) to kinloom_functions;
