-- Kinloom's cloud schema. Run it in the Supabase SQL Editor of your project; running it again does no harm.
--
-- Who may do what (every rule is for signed-in users; the anonymous key reaches nothing):
--   households         read: its creator, its members, and whoever has just looked its code up on the join
--                      path, every column but invite_code; insert: anyone, as its creator; update: its
--                      creator, and only to ask for a new invite code. The database makes every invite code;
--                      a code the client sends is replaced. Only the creator reads the code, through
--                      household_invite_code(household).
--   household_members  read and delete: one's own memberships, and every membership of a household one
--                      created; insert or update: one's own membership of a household one created or whose
--                      code one has just looked up, unless its creator removed one. A removal by the creator
--                      renews the code and bars the account until the creator invites its address again.
--   join_requests      insert and read: one's own. Each row is one look-up of an invite code: the database
--                      fills in the household it opens, and refuses look-ups after too many wrong codes.
--   household_state    read and write: members, with updated_by the writer; version counts the writes.
--                      Its stamps are written only by push_household_changes, members' way to send changes.
--   household_changes  read: members. One row per version of the household's copy, written only by
--                      push_household_changes and, for writes of the whole copy, by a trigger.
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
-- The code is its creator's alone (below): a member who knew it cannot learn the next one, and invites go
-- through the creator. Clients name the columns they read, so a member's read of the rest still works.
revoke select on public.households from authenticated;
grant select (id, name, created_by, created_at) on public.households to authenticated;

-- The invite code of a household the caller created; null for anyone else.
create or replace function public.household_invite_code(household uuid) returns text
language sql stable security definer set search_path = ''
as $$
  select h.invite_code from public.households h where h.id = household and h.created_by = auth.uid()
$$;

revoke all on function public.household_invite_code(uuid) from public, anon;
grant execute on function public.household_invite_code(uuid) to authenticated;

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

-- Household changes: devices push small changes through push_household_changes, which applies them to the
-- stored copy in the same transaction and records what took effect as one row of household_changes per
-- version. Other devices follow those rows and pull the whole copy only to join or to catch up. Paths are
-- data, walked with jsonb functions; nothing here builds SQL from them.
--
-- Per-path stamps decide clashes: stamps[<path as JSON text>] holds the latest edit's {at, device, v}; a
-- record's entry also holds touched (the last version that edited anything inside it) and touchedBy (the
-- last such version per device); a deleted record's entry is its tombstone {gone, record, list, group, at,
-- device, v, n (its place in its batch), until}, kept 30 days so that an edit made without seeing the
-- delete can bring it back.
alter table public.household_state add column if not exists stamps jsonb not null default '{}';

create table if not exists public.household_changes (
  household_id uuid not null references public.households (id) on delete cascade,
  version bigint not null,
  batch uuid,
  device text,
  author uuid references auth.users (id) on delete set null,
  changes jsonb not null default '[]',
  whole boolean not null default false,
  created_at timestamptz not null default now(),
  primary key (household_id, version)
);

-- A retried batch is found by its id.
create unique index if not exists household_changes_batch_key on public.household_changes (household_id, batch);

-- Where a path leads in a document. At an object a segment names a member; at a list of records (objects
-- with a string id) it names the first record with that id. `target` is the concrete jsonb path (a list
-- position for a record; the list's length for a record not there yet), or null when the path cannot be
-- walked up to its last segment; then `gap` is the length of the prefix ending at a missing record, if
-- that is why. `present`: the target exists. `in_list`: the last segment names a record. `records`: lengths
-- of the prefixes that end at a record.
create or replace function private.locate(
  doc jsonb, path jsonb,
  out target text[], out present boolean, out in_list boolean, out gap int, out records int[]
)
language plpgsql immutable set search_path = ''
as $$
declare
  n int := jsonb_array_length(path);
  node jsonb := doc;
  segment text;
  position int;
  of_records boolean;
begin
  target := '{}';
  present := false;
  records := '{}';
  for i in 0 .. n - 1 loop
    segment := path ->> i;
    if jsonb_typeof(node) = 'object' then
      in_list := false;
      target := target || segment;
      if not node ? segment then
        if i < n - 1 then target := null; end if;
        return;
      end if;
      node := node -> segment;
    elsif jsonb_typeof(node) = 'array' then
      -- One pass over the list: whether it is of records, and the first with the id.
      select coalesce(bool_and(coalesce(jsonb_typeof(e.item -> 'id') = 'string', false)), true),
             min(e.ordinality) filter (where e.item ->> 'id' = segment) - 1
      into of_records, position
      from jsonb_array_elements(node) with ordinality e (item, ordinality);
      if not of_records then
        target := null;
        return;
      end if;
      in_list := true;
      records := records || (i + 1);
      if position is null then
        if i < n - 1 then
          target := null;
          gap := i + 1;
        else
          target := target || jsonb_array_length(node)::text;
        end if;
        return;
      end if;
      target := target || position::text;
      node := node -> position;
    else
      -- Through a value.
      target := null;
      return;
    end if;
  end loop;
  present := true;
end
$$;

-- A set's value is acceptable at its target: a record put into a list must carry the id that names it.
create or replace function private.fits_target(change jsonb, in_list boolean) returns boolean
language sql immutable set search_path = ''
as $$
  select not in_list or (
    jsonb_typeof(change -> 'value') = 'object'
    and jsonb_typeof(change -> 'value' -> 'id') = 'string'
    and change -> 'value' ->> 'id' = change -> 'path' ->> -1
  )
$$;

-- A list of records with one record put right after the record with the given id (first when the id is
-- null, last when no record has it), in place of any record with its own id.
create or replace function private.place_record(list jsonb, record jsonb, after_id text) returns jsonb
language sql immutable set search_path = ''
as $$
  with others as (
    select e.item, e.ordinality::numeric as k
    from jsonb_array_elements(list) with ordinality e (item, ordinality)
    where e.item ->> 'id' is distinct from record ->> 'id'
  )
  select coalesce(jsonb_agg(placed.item order by placed.k), '[]')
  from (
    select item, k from others
    union all
    select record, case
      when after_id is null then 0
      else coalesce((select min(o.k) from others o where o.item ->> 'id' = after_id) + 0.5, 'Infinity'::numeric)
    end
  ) placed
$$;

-- The id of the record before the one at a located target in its list, as JSON (null when it is first).
create or replace function private.record_before(doc jsonb, target text[]) returns jsonb
language sql immutable set search_path = ''
as $$
  select case when target[cardinality(target)]::int = 0 then 'null'::jsonb
              else doc #> (target[1:cardinality(target) - 1] || (target[cardinality(target)]::int - 1)::text) -> 'id' end
$$;

-- One effective change applied to a document: {path, value} sets (appending a record a list lacks, or
-- putting it after the record `after` names), {path, delete: true} removes. A path that cannot be walked
-- leaves the document as it was.
create or replace function private.apply_change(doc jsonb, change jsonb) returns jsonb
language plpgsql immutable set search_path = ''
as $$
declare
  spot record;
  list_at text[];
begin
  select * into spot from private.locate(doc, change -> 'path');
  if spot.target is null then
    return doc;
  elsif change ? 'delete' then
    return case when spot.present then doc #- spot.target else doc end;
  elsif not private.fits_target(change, spot.in_list) then
    return doc;
  elsif spot.in_list and change ? 'after' then
    list_at := spot.target[1:cardinality(spot.target) - 1];
    return jsonb_set(doc, list_at, private.place_record(doc #> list_at, change -> 'value', change ->> 'after'), false);
  end if;
  return jsonb_set(doc, spot.target, change -> 'value', true);
end
$$;

-- Whether a change is well formed: its members and their types, a path of 1–8 non-empty segments of at
-- most 200 characters, one of value or delete, a clock of the devices' form, and seen a whole count.
create or replace function private.change_well_formed(change jsonb) returns boolean
language plpgsql immutable set search_path = ''
as $$
begin
  if jsonb_typeof(change) is distinct from 'object' then return false; end if;
  if exists (
    select 1 from jsonb_object_keys(change) k where k not in ('path', 'value', 'delete', 'at', 'seen', 'group', 'after')
  ) then
    return false;
  end if;
  if change ? 'after' and jsonb_typeof(change -> 'after') <> 'null' and not (
    jsonb_typeof(change -> 'after') = 'string' and char_length(change ->> 'after') between 1 and 200
  ) then
    return false;
  end if;
  if jsonb_typeof(change -> 'path') is distinct from 'array' then return false; end if;
  if jsonb_array_length(change -> 'path') not between 1 and 8 or exists (
    select 1 from jsonb_array_elements(change -> 'path') s
    where jsonb_typeof(s) <> 'string' or char_length(s #>> '{}') not between 1 and 200
  ) then
    return false;
  end if;
  if (change ? 'value') = (change ? 'delete') then return false; end if;
  if change ? 'delete' and change -> 'delete' <> 'true'::jsonb then return false; end if;
  if change ? 'group' and not (
    change ? 'delete' and jsonb_typeof(change -> 'group') = 'string' and char_length(change ->> 'group') between 1 and 200
  ) then
    return false;
  end if;
  if jsonb_typeof(change -> 'at') is distinct from 'string'
    or change ->> 'at' !~ '^[0-9]{13}-[0-9]{4}-[A-Za-z0-9_-]{1,64}$' then
    return false;
  end if;
  if jsonb_typeof(change -> 'seen') is distinct from 'number' then return false; end if;
  return (change ->> 'seen')::numeric between 0 and 9223372036854775807
    and (change ->> 'seen')::numeric = trunc((change ->> 'seen')::numeric);
end
$$;

-- The first `len` segments of a path, as the text that keys stamps.
create or replace function private.path_prefix(path jsonb, len int) returns text
language sql immutable set search_path = ''
as $$
  select coalesce(jsonb_agg(s.segment order by s.ordinality), '[]')::text
  from jsonb_array_elements(path) with ordinality s (segment, ordinality)
  where s.ordinality <= len
$$;

-- Stamps after an edit at a path by a device in version v: the path's own entry, and touched on every
-- record the path passes through or names.
create or replace function private.stamp_edit(
  stamps jsonb, path jsonb, records int[], at text, device text, v bigint
) returns jsonb
language plpgsql immutable set search_path = ''
as $$
declare
  key text;
  entry jsonb;
  len int;
begin
  key := path::text;
  entry := coalesce(stamps -> key, '{}') - 'gone' - 'record' - 'list' - 'group' - 'until';
  stamps := stamps || jsonb_build_object(key, entry || jsonb_build_object('at', at, 'device', device, 'v', v));
  foreach len in array records loop
    key := private.path_prefix(path, len);
    entry := coalesce(stamps -> key, '{}');
    stamps := stamps || jsonb_build_object(key, entry || jsonb_build_object(
      'touched', v,
      'touchedBy', coalesce(entry -> 'touchedBy', '{}') || jsonb_build_object(device, v)
    ));
  end loop;
  return stamps;
end
$$;

-- Another device that edited inside a record after version `seen`, the latest first; null when none did.
create or replace function private.touched_by_other(entry jsonb, device text, seen bigint) returns text
language sql immutable set search_path = ''
as $$
  select t.editor from jsonb_each_text(coalesce(entry -> 'touchedBy', '{}')) t (editor, v)
  where t.editor <> device and t.v::bigint > seen
  order by t.v::bigint desc limit 1
$$;

-- A device's clock more than five minutes ahead of the database's is taken as the database's, so that a
-- forged clock cannot win every clash to come.
create or replace function private.clamp_clock(at text) returns text
language sql stable set search_path = ''
as $$
  select case when left(at, 13)::bigint > now_ms + 300000 then lpad(now_ms::text, 13, '0') || substr(at, 14)
              else at end
  from (select floor(extract(epoch from now()) * 1000)::bigint as now_ms) clock
$$;

-- Keeps the stamps that can still decide a clash: entries of the newest 500 versions and tombstones
-- younger than 30 days.
create or replace function private.prune_stamps(stamps jsonb, version bigint) returns jsonb
language sql stable set search_path = ''
as $$
  select coalesce(jsonb_object_agg(s.key, s.value), '{}')
  from jsonb_each(stamps) s
  where case
    when s.value ->> 'gone' = 'true' then (s.value ->> 'until')::numeric > extract(epoch from now())
    else greatest(coalesce((s.value ->> 'v')::bigint, 0), coalesce((s.value ->> 'touched')::bigint, 0)) > version - 500
  end
$$;

-- Applies a batch of changes from one device to the household's copy; see the comment above the table.
-- Returns {version, rejected: [{path, value, by?} | {path, gone: true, by?}]}, or {version, duplicate: true,
-- rejected: []} for a batch already recorded.
create or replace function public.push_household_changes(household uuid, device text, batch uuid, changes jsonb)
returns jsonb
language plpgsql volatile security definer set search_path = ''
as $$
#variable_conflict use_variable
declare
  caller uuid := auth.uid();
  doc jsonb;
  stamps jsonb;
  base bigint;
  v bigint;
  earlier bigint;
  effective jsonb := '[]';
  rejected jsonb := '[]';
  group_refused jsonb := '{}';
  change jsonb;
  path jsonb;
  key text;
  at text;
  seen bigint;
  spot record;
  entry jsonb;
  tombstone text;
  restored record;
  winner text;
  outcome jsonb;
  position bigint;
begin
  if caller is null or household is null or not private.is_household_member(household) then
    raise exception 'Only members of this household can change its copy.' using errcode = '42501';
  end if;
  if device is null or device !~ '^[A-Za-z0-9_-]{1,64}$' then
    raise exception 'The device id must be 1 to 64 letters, digits, "-" or "_".' using errcode = '22023';
  end if;
  if batch is null then
    raise exception 'A batch needs an id.' using errcode = '22023';
  end if;
  if jsonb_typeof(changes) is distinct from 'array' then
    raise exception 'The changes must be a list.' using errcode = '22023';
  end if;
  if jsonb_array_length(changes) not between 1 and 2000 or octet_length(changes::text) > 2097152 then
    raise exception 'Send 1 to 2000 changes, at most 2 MiB in all.' using errcode = '22023';
  end if;
  if exists (select 1 from jsonb_array_elements(changes) c where not private.change_well_formed(c.value)) then
    raise exception 'A change is not well formed.' using errcode = '22023';
  end if;

  select s.state, s.stamps, s.version into doc, stamps, base
  from public.household_state s where s.household_id = household for update;
  if not found then
    raise exception 'This household has no copy in the cloud yet.' using errcode = 'P0002';
  end if;
  select c.version into earlier from public.household_changes c where c.household_id = household and c.batch = batch;
  if found then
    return jsonb_build_object('version', earlier, 'duplicate', true, 'rejected', '[]'::jsonb);
  end if;

  v := base + 1;
  stamps := private.prune_stamps(stamps, v);
  for change, position in select c.value, c.ordinality from jsonb_array_elements(changes) with ordinality c loop
    path := change -> 'path';
    key := path::text;
    at := private.clamp_clock(change ->> 'at');
    seen := least((change ->> 'seen')::bigint, base);
    select * into spot from private.locate(doc, path);

    if not change ? 'delete' then
      -- A record deleted where this device could not see it comes back, with what its delete took along.
      tombstone := case
        when spot.target is null and spot.gap is not null then private.path_prefix(path, spot.gap)
        when spot.in_list and not spot.present then key
      end;
      if stamps -> tombstone ->> 'gone' = 'true' then
        winner := stamps -> tombstone ->> 'device';
        for restored in
          select s.key, s.value from jsonb_each(stamps) s
          where s.value ->> 'gone' = 'true'
            and (s.key = tombstone or s.value ->> 'group' = stamps -> tombstone ->> 'group')
          order by jsonb_array_length(s.value -> 'list'), (s.value ->> 'v')::bigint, (s.value ->> 'n')::bigint
        loop
          outcome := jsonb_build_object('path', restored.key::jsonb, 'value', restored.value -> 'record', 'at', at);
          select * into spot from private.locate(doc, restored.key::jsonb);
          if spot.target is not null and not spot.present then
            doc := private.apply_change(doc, outcome);
            stamps := private.stamp_edit(stamps - restored.key, restored.key::jsonb, spot.records, at, device, v);
            -- Every device puts it where it landed here.
            select * into spot from private.locate(doc, restored.key::jsonb);
            outcome := outcome || jsonb_build_object('after', private.record_before(doc, spot.target));
            effective := effective || jsonb_build_array(outcome);
          end if;
        end loop;
        select * into spot from private.locate(doc, path);
      else
        winner := null;
      end if;
      if spot.target is null then
        rejected := rejected || jsonb_build_array(jsonb_build_object('path', path, 'gone', true)
          || case when winner is null then '{}'::jsonb else jsonb_build_object('by', winner) end);
        continue;
      end if;
      if not private.fits_target(change, spot.in_list) then
        raise exception 'A record set into a list must be an object whose id is the last segment of its path.'
          using errcode = '22023';
      end if;
      outcome := jsonb_build_object('path', path, 'value', change -> 'value', 'at', at);
      entry := stamps -> key;
      if (entry ->> 'v')::bigint > seen and entry ->> 'device' <> device then
        -- Both devices set the same value (a value both computed from the same edits): nothing is lost.
        if doc #> spot.target = change -> 'value' then
          continue;
        end if;
        if at <= entry ->> 'at' then
          rejected := rejected || jsonb_build_array(jsonb_build_object(
            'path', path, 'value', coalesce(doc #> spot.target, 'null'), 'by', entry ->> 'device'));
          continue;
        end if;
        outcome := outcome || jsonb_build_object('replaced', jsonb_build_object('device', entry ->> 'device', 'at', entry ->> 'at'));
      end if;
      if spot.in_list and change ? 'after' then
        -- A record added after a neighbour: every device puts it where it lands here.
        doc := private.apply_change(doc, change);
        select * into spot from private.locate(doc, path);
        outcome := outcome || jsonb_build_object('after', private.record_before(doc, spot.target));
      else
        doc := jsonb_set(doc, spot.target, change -> 'value', true);
      end if;
      stamps := private.stamp_edit(stamps, path, spot.records, at, device, v);
      effective := effective || jsonb_build_array(outcome);
      continue;
    end if;

    -- Deleting what is not there changes nothing.
    if spot.target is null or not spot.present then
      continue;
    end if;
    -- Deletes made together stand or fall together: all are refused when another device edited one of
    -- their records since this device last looked.
    if change ? 'group' and not group_refused ? (change ->> 'group') then
      group_refused := group_refused || jsonb_build_object(change ->> 'group', exists (
        select 1 from jsonb_array_elements(changes) g
        cross join lateral private.locate(doc, g.value -> 'path') l
        where g.value ->> 'group' = change ->> 'group' and l.present and l.in_list
          and private.touched_by_other(stamps -> ((g.value -> 'path')::text), device,
                                       least((g.value ->> 'seen')::bigint, base)) is not null
      ));
    end if;
    if spot.in_list then
      -- A record another device edited since this device last looked stays.
      winner := private.touched_by_other(stamps -> key, device, seen);
      if winner is not null or coalesce((group_refused -> (change ->> 'group'))::boolean, false) then
        rejected := rejected || jsonb_build_array(jsonb_build_object('path', path, 'value', doc #> spot.target)
          || case when winner is null then '{}'::jsonb else jsonb_build_object('by', winner) end);
        continue;
      end if;
      stamps := private.stamp_edit(stamps, path, spot.records[1:cardinality(spot.records) - 1], at, device, v);
      stamps := stamps || jsonb_build_object(key, jsonb_build_object(
        'gone', true, 'record', doc #> spot.target, 'list', path - (-1), 'group', coalesce(change -> 'group', 'null'),
        'at', at, 'device', device, 'v', v, 'n', position, 'until', floor(extract(epoch from now() + interval '30 days'))));
    else
      -- A member's delete clashes like a set: the later clock wins.
      entry := stamps -> key;
      winner := case when (entry ->> 'v')::bigint > seen and entry ->> 'device' <> device and at <= entry ->> 'at'
                     then entry ->> 'device' end;
      if winner is not null or coalesce((group_refused -> (change ->> 'group'))::boolean, false) then
        rejected := rejected || jsonb_build_array(jsonb_build_object('path', path, 'value', doc #> spot.target)
          || case when winner is null then '{}'::jsonb else jsonb_build_object('by', winner) end);
        continue;
      end if;
      stamps := private.stamp_edit(stamps, path, spot.records, at, device, v);
    end if;
    doc := doc #- spot.target;
    effective := effective || jsonb_build_array(jsonb_strip_nulls(jsonb_build_object(
      'path', path, 'delete', true, 'at', at, 'group', change -> 'group')));
  end loop;

  -- What stands in place of each refused change once the whole batch is applied (a later change of the
  -- batch may have moved a record's neighbour), with a record's place in its list.
  select coalesce(jsonb_agg(case
           when r.value ? 'gone' then r.value
           when l.target is null or not l.present then (r.value - 'value') || jsonb_build_object('gone', true)
           when l.in_list then r.value || jsonb_build_object('value', doc #> l.target, 'after', private.record_before(doc, l.target))
           else r.value || jsonb_build_object('value', doc #> l.target)
         end order by r.ordinality), '[]')
  into rejected
  from jsonb_array_elements(rejected) with ordinality r (value, ordinality)
  cross join lateral private.locate(doc, r.value -> 'path') l;

  -- The whole-write trigger leaves this write to the row below.
  perform set_config('kinloom.pushing_changes', household::text, true);
  update public.household_state s set state = doc, stamps = stamps, updated_by = caller
  where s.household_id = household
  returning s.version into v;
  perform set_config('kinloom.pushing_changes', '', true);
  insert into public.household_changes (household_id, version, batch, device, author, changes)
  values (household, v, batch, device, caller, effective);
  delete from public.household_changes c where c.household_id = household and c.version <= v - 500;
  return jsonb_build_object('version', v, 'rejected', rejected);
end
$$;

-- A write of the whole copy that did not come through push_household_changes (an older app, a first copy)
-- is recorded as a whole row, so that devices following the changes pull the copy. A first copy starts
-- the household's history afresh.
create or replace function private.record_whole_write() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
  if current_setting('kinloom.pushing_changes', true) is distinct from new.household_id::text then
    if tg_op = 'INSERT' then
      delete from public.household_changes c where c.household_id = new.household_id;
    end if;
    -- Not while the household itself is going, taking its copy along.
    insert into public.household_changes (household_id, version, author, whole)
    select new.household_id, new.version, auth.uid(), true
    where exists (select 1 from public.households h where h.id = new.household_id);
    delete from public.household_changes c where c.household_id = new.household_id and c.version <= new.version - 500;
  end if;
  return null;
end
$$;

create or replace trigger household_state_record_whole_write
  after insert or update on public.household_state
  for each row execute function private.record_whole_write();

revoke all on function private.locate(jsonb, jsonb) from public, anon, authenticated;
revoke all on function private.fits_target(jsonb, boolean) from public, anon, authenticated;
revoke all on function private.apply_change(jsonb, jsonb) from public, anon, authenticated;
revoke all on function private.place_record(jsonb, jsonb, text) from public, anon, authenticated;
revoke all on function private.record_before(jsonb, text[]) from public, anon, authenticated;
revoke all on function private.change_well_formed(jsonb) from public, anon, authenticated;
revoke all on function private.path_prefix(jsonb, int) from public, anon, authenticated;
revoke all on function private.stamp_edit(jsonb, jsonb, int[], text, text, bigint) from public, anon, authenticated;
revoke all on function private.touched_by_other(jsonb, text, bigint) from public, anon, authenticated;
revoke all on function private.clamp_clock(text) from public, anon, authenticated;
revoke all on function private.prune_stamps(jsonb, bigint) from public, anon, authenticated;
revoke all on function private.record_whole_write() from public, anon, authenticated;
revoke all on function public.push_household_changes(uuid, text, uuid, jsonb) from public, anon;
grant execute on function public.push_household_changes(uuid, text, uuid, jsonb) to authenticated;

-- Members read their household's rows; only the function and the trigger above write them. The stamps are
-- the function's own: a whole write may set the copy's other columns as before.
alter table public.household_changes enable row level security;
revoke all on public.household_changes from public, anon, authenticated;
grant select on public.household_changes to authenticated;

drop policy if exists "household_changes: members read" on public.household_changes;
create policy "household_changes: members read" on public.household_changes
  for select to authenticated
  using (private.is_household_member(household_id));

revoke insert, update on public.household_state from authenticated;
grant insert (household_id, state, updated_by, version), update (household_id, state, updated_by, version)
  on public.household_state to authenticated;

do $$
begin
  if not exists (
    select 1 from pg_publication_tables
    where pubname = 'supabase_realtime' and schemaname = 'public' and tablename = 'household_changes'
  ) then
    alter publication supabase_realtime add table public.household_changes;
  end if;
end
$$;
