-- Kinloom's cloud schema. Run it in the Supabase SQL Editor of your project; running it again does no harm.
--
-- Who may do what (every rule is for signed-in users; the anonymous key reaches nothing):
--   households         read: its creator, its members, and whoever sends its exact invite code in the
--                      x-invite-code request header; insert: anyone, as its creator.
--   household_members  read and delete: one's own memberships; insert or update: one's own membership
--                      of a household one created or whose exact code the request carries.
--   household_state    read and write: members, with updated_by the writer; version counts the writes.
--   user_backups       read and write: the owner; version counts the writes.
--   private.member_invitations  none: the invitation function counts each sender's invitations there
--                      through its own database connection.
--
-- Joining sends the code twice, in the filter and in the header: the filter picks the row, the header is
-- what the access rules can see (a rule cannot see a query's filter), so listing households or filtering
-- their codes by pattern yields nothing that the exact code would not.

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
  constraint households_invite_code_check check (invite_code ~ '^[ABCDEFGHJKLMNPQRSTUVWXYZ23456789]{6}$')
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

-- Invitations sent in the last hour, one row each, so that the invitation function can limit how many
-- a user sends. No API role reaches it: row-level security with no policies, and no grants.
create table if not exists private.member_invitations (
  id bigint generated always as identity primary key,
  sent_by uuid not null references auth.users (id) on delete cascade,
  household_id uuid not null references public.households (id) on delete cascade,
  sent_at timestamptz not null default now()
);

create index if not exists member_invitations_sent_by_idx on private.member_invitations (sent_by, sent_at);

alter table private.member_invitations enable row level security;
revoke all on private.member_invitations from public, anon, authenticated;

-- Helpers for the access rules. They run as their owner so that a rule on one table can consult
-- another without that table's own rules recursing back; each answers only about the caller.

create or replace function private.request_invite_code() returns text
language sql stable security definer set search_path = ''
as $$
  -- An empty setting is what an earlier transaction on the same connection leaves behind.
  select nullif(current_setting('request.headers', true), '')::json ->> 'x-invite-code'
$$;

create or replace function private.is_household_member(household uuid) returns boolean
language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.household_members m
    where m.household_id = household and m.user_id = auth.uid()
  )
$$;

create or replace function private.may_join_household(household uuid) returns boolean
language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.households h
    where h.id = household
      and (h.created_by = auth.uid() or h.invite_code = private.request_invite_code())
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

create or replace trigger household_members_drop_abandoned
  after delete on public.household_members
  for each row execute function private.drop_abandoned_household();

create or replace trigger households_drop_abandoned
  after update of created_by on public.households
  for each row when (new.created_by is null)
  execute function private.drop_abandoned_household();

revoke all on function private.request_invite_code() from public, anon;
revoke all on function private.is_household_member(uuid) from public, anon;
revoke all on function private.may_join_household(uuid) from public, anon;
revoke all on function private.drop_abandoned_household() from public, anon, authenticated;
revoke all on function private.count_copy_write() from public, anon, authenticated;
grant usage on schema private to authenticated;
grant execute on function private.request_invite_code() to authenticated;
grant execute on function private.is_household_member(uuid) to authenticated;
grant execute on function private.may_join_household(uuid) to authenticated;

-- Access rules

grant select, insert, update, delete on public.households, public.household_members,
  public.household_state, public.user_backups to authenticated;

alter table public.households enable row level security;
alter table public.household_members enable row level security;
alter table public.household_state enable row level security;
alter table public.user_backups enable row level security;

drop policy if exists "households: creators, members and holders of the code read" on public.households;
create policy "households: creators, members and holders of the code read" on public.households
  for select to authenticated
  using (
    created_by = (select auth.uid())
    or private.is_household_member(id)
    or invite_code = (select private.request_invite_code())
  );

drop policy if exists "households: created by the caller" on public.households;
create policy "households: created by the caller" on public.households
  for insert to authenticated
  with check (created_by = (select auth.uid()));

drop policy if exists "household_members: one's own are read" on public.household_members;
create policy "household_members: one's own are read" on public.household_members
  for select to authenticated
  using (user_id = (select auth.uid()));

drop policy if exists "household_members: one joins with the code" on public.household_members;
create policy "household_members: one joins with the code" on public.household_members
  for insert to authenticated
  with check (user_id = (select auth.uid()) and private.may_join_household(household_id));

-- Joining again is an upsert that updates the existing row; the same check keeps it from
-- moving a membership into a household whose code the caller does not have.
drop policy if exists "household_members: one joins again with the code" on public.household_members;
create policy "household_members: one joins again with the code" on public.household_members
  for update to authenticated
  using (user_id = (select auth.uid()))
  with check (user_id = (select auth.uid()) and private.may_join_household(household_id));

drop policy if exists "household_members: one leaves" on public.household_members;
create policy "household_members: one leaves" on public.household_members
  for delete to authenticated
  using (user_id = (select auth.uid()));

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
