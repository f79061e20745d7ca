-- localcloud's sign-in state: one-time links and codes, sessions and refresh tokens, and the time of
-- each address's last sign-in mail. Only keyed hashes of links, codes and refresh tokens are stored.
-- Applied after supabase/local/auth.sql; only the role localcloud logs in as (authenticator) may
-- touch it, never the API roles. Safe to apply more than once.

alter table auth.users add column if not exists email_confirmed_at timestamptz;
alter table auth.users add column if not exists last_sign_in_at timestamptz;
create unique index if not exists users_email_key on auth.users (lower(email));

create table if not exists auth.one_time_tokens (
  token_hash text primary key,
  kind text not null check (kind in ('link', 'code')),
  email text not null,
  redirect_to text not null,
  expires_at timestamptz not null
);
create index if not exists one_time_tokens_email_idx on auth.one_time_tokens (email);

create table if not exists auth.otp_requests (
  email text primary key,
  last_sent_at timestamptz not null,
  -- Guesses at the address's current code: the fifth wrong one voids it, so a six-digit code gets five
  -- guesses per mail, and mails go out at most once a minute. Nothing blocks the address itself, so a
  -- stranger's wrong codes cost its owner a new mail at worst, and never the link.
  failed_attempts integer not null default 0
);
-- The earlier per-address block, which let anyone lock an address.
alter table auth.otp_requests drop column if exists blocked_until;

-- Wrong codes per client address, over the last hour: from the tenth on, that client's codes are not
-- checked for a while, doubling from a minute up to five, so that one client cannot void every code.
create table if not exists auth.otp_clients (
  client text primary key,
  failed_attempts integer not null default 0,
  last_failed_at timestamptz not null default clock_timestamp(),
  blocked_until timestamptz
);

create table if not exists auth.sessions (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  created_at timestamptz not null default now()
);
create index if not exists sessions_user_id_idx on auth.sessions (user_id);

create table if not exists auth.refresh_tokens (
  token_hash text primary key,
  session_id uuid not null references auth.sessions (id) on delete cascade,
  revoked boolean not null default false,
  created_at timestamptz not null default now()
);
create index if not exists refresh_tokens_session_id_idx on auth.refresh_tokens (session_id);

grant usage on schema auth to authenticator;
revoke all on auth.one_time_tokens, auth.otp_requests, auth.otp_clients, auth.sessions, auth.refresh_tokens
  from public, anon, authenticated, service_role;
grant select, insert, update, delete on auth.one_time_tokens, auth.otp_requests, auth.otp_clients,
  auth.sessions, auth.refresh_tokens to authenticator;
grant select, insert, update on auth.users to authenticator;

-- Starts a sign-in for an address: at most one mail a minute, and a new mail voids the old link
-- and code. Answers {"outcome": "sent" | "rate_limited" | "signups_disabled", "seconds": n}.
create or replace function auth.localcloud_request_otp(
  p_email text, p_link_hash text, p_code_hash text, p_redirect_to text, p_create_user boolean)
returns jsonb
language plpgsql
as $$
declare
  wait_seconds integer;
begin
  if not p_create_user and not exists (select 1 from auth.users where lower(email) = p_email) then
    return jsonb_build_object('outcome', 'signups_disabled');
  end if;
  insert into auth.otp_requests (email, last_sent_at) values (p_email, 'epoch')
    on conflict (email) do nothing;
  select ceil(extract(epoch from last_sent_at + interval '60 seconds' - clock_timestamp()))::integer
    into wait_seconds
    from auth.otp_requests where email = p_email for update;
  if wait_seconds > 0 then
    return jsonb_build_object('outcome', 'rate_limited', 'seconds', wait_seconds);
  end if;
  update auth.otp_requests set last_sent_at = clock_timestamp(), failed_attempts = 0 where email = p_email;
  delete from auth.one_time_tokens where email = p_email;
  insert into auth.one_time_tokens (token_hash, kind, email, redirect_to, expires_at) values
    (p_link_hash, 'link', p_email, p_redirect_to, now() + interval '1 hour'),
    (p_code_hash, 'code', p_email, p_redirect_to, now() + interval '1 hour');
  return jsonb_build_object('outcome', 'sent');
end
$$;

-- Redeems a link (p_email null) or a code (p_email given, from the client address p_client) once,
-- creating the user on first sign-in and a session whose first refresh token is p_refresh_hash. Null
-- when the token is unknown, expired, used or voided, or while the client is blocked after wrong codes.
drop function if exists auth.localcloud_redeem_token(text, text, text, text);
create or replace function auth.localcloud_redeem_token(
  p_token_hash text, p_kind text, p_email text, p_refresh_hash text, p_client text)
returns jsonb
language plpgsql
as $$
declare
  token auth.one_time_tokens;
  account auth.users;
  is_new boolean := false;
  new_session uuid;
  guesses integer;
begin
  if p_email is not null then
    -- Each guess is counted before it is checked, in the statements that check the limits: their row
    -- locks make concurrent guesses queue, and each sees the counts the others left. A right code takes
    -- its counts back below.
    insert into auth.otp_clients (client) values (p_client) on conflict (client) do nothing;
    update auth.otp_clients
      set failed_attempts = case when last_failed_at < clock_timestamp() - interval '1 hour' then 1
                                 else failed_attempts + 1 end,
          last_failed_at = clock_timestamp(),
          blocked_until = case when failed_attempts + 1 >= 10 and last_failed_at >= clock_timestamp() - interval '1 hour'
                               then clock_timestamp() + interval '1 minute' * least(power(2, failed_attempts + 1 - 10), 5)
                          end
      where client = p_client and (blocked_until is null or blocked_until <= clock_timestamp());
    if not found then
      return null;
    end if;
    update auth.otp_requests set failed_attempts = failed_attempts + 1
      where email = p_email and failed_attempts < 5
      returning failed_attempts into guesses;
    if not found then
      return null;
    end if;
  end if;
  delete from auth.one_time_tokens
    where token_hash = p_token_hash and kind = p_kind and (p_email is null or email = p_email)
    returning * into token;
  if not found or token.expires_at <= now() then
    if guesses >= 5 then
      delete from auth.one_time_tokens where email = p_email and kind = 'code';
    end if;
    return null;
  end if;
  -- The link and the code are two forms of one sign-in: using one voids the other.
  delete from auth.one_time_tokens where email = token.email;
  update auth.otp_requests set failed_attempts = 0 where email = token.email;
  if p_email is not null then
    update auth.otp_clients set failed_attempts = greatest(failed_attempts - 1, 0), blocked_until = null
      where client = p_client;
  end if;

  select * into account from auth.users where lower(email) = token.email;
  if not found then
    insert into auth.users (email) values (token.email) returning * into account;
    is_new := true;
  end if;
  update auth.users
    set last_sign_in_at = now(), email_confirmed_at = coalesce(email_confirmed_at, now()), updated_at = now()
    where id = account.id
    returning * into account;
  insert into auth.sessions (user_id) values (account.id) returning id into new_session;
  insert into auth.refresh_tokens (token_hash, session_id) values (p_refresh_hash, new_session);
  return jsonb_build_object('user', to_jsonb(account), 'session_id', new_session, 'is_new', is_new,
                            'redirect_to', token.redirect_to);
end
$$;

-- Swaps a refresh token for a new one in the same session; a token works once, and for 30 days.
-- Null when the token is unknown, expired, or its session has ended. A token used a second time
-- was copied: the session it belongs to ends, so that neither holder keeps it.
create or replace function auth.localcloud_refresh(p_token_hash text, p_new_hash text)
returns jsonb
language plpgsql
as $$
declare
  used auth.refresh_tokens;
  account auth.users;
begin
  -- The row lock makes two uses of one token queue: the second sees the first's revocation.
  select * into used from auth.refresh_tokens where token_hash = p_token_hash for update;
  if not found then
    return null;
  end if;
  if used.revoked then
    delete from auth.sessions where id = used.session_id;
    return null;
  end if;
  update auth.refresh_tokens set revoked = true where token_hash = p_token_hash;
  if used.created_at <= now() - interval '30 days' then
    return null;
  end if;
  insert into auth.refresh_tokens (token_hash, session_id) values (p_new_hash, used.session_id);
  select u.* into account from auth.users u join auth.sessions s on s.user_id = u.id
    where s.id = used.session_id;
  return jsonb_build_object('user', to_jsonb(account), 'session_id', used.session_id);
end
$$;

revoke all on function auth.localcloud_request_otp(text, text, text, text, boolean) from public;
revoke all on function auth.localcloud_redeem_token(text, text, text, text, text) from public;
revoke all on function auth.localcloud_refresh(text, text) from public;
grant execute on function auth.localcloud_request_otp(text, text, text, text, boolean) to authenticator;
grant execute on function auth.localcloud_redeem_token(text, text, text, text, text) to authenticator;
grant execute on function auth.localcloud_refresh(text, text) to authenticator;
