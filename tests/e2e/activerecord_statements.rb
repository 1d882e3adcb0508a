# The statements a Rails application's ActiveRecord sends once connected, through ruby-pg as its
# PostgreSQL adapter sends them: usage activerecord_statements.rb PORT POSTGRES_PORT.
#
# The script is the life of a small blog: its migration (bigserial keys, character varying,
# jsonb and array columns, timestamp(6), a unique index, a foreign key), then creates, finds,
# associations, eager loads, counts, upserts, updates and destroys, each written with quoted
# names, "t".* and bound LIMITs, and prepared under names a1, a2, ... as the adapter prepares
# them (no parameter types: the server infers them). Every step's announced column types, rows
# and command tag, or its SQLSTATE, must equal PostgreSQL 15's.
require 'pg'

MIGRATION = [
  'CREATE TABLE "schema_migrations" ("version" character varying NOT NULL PRIMARY KEY)',
  'CREATE TABLE "ar_internal_metadata" ("key" character varying NOT NULL PRIMARY KEY, ' \
  '"value" character varying, "created_at" timestamp(6) NOT NULL, "updated_at" timestamp(6) NOT NULL)',
  'CREATE TABLE "app_users" ("id" bigserial primary key, "name" character varying, ' \
  '"email" character varying NOT NULL, "settings" jsonb DEFAULT \'{}\', ' \
  '"tags" character varying[] DEFAULT \'{}\', "admin" boolean DEFAULT FALSE, ' \
  '"created_at" timestamp(6) NOT NULL, "updated_at" timestamp(6) NOT NULL)',
  'CREATE UNIQUE INDEX "index_app_users_on_email" ON "app_users" ("email")',
  'CREATE TABLE "posts" ("id" bigserial primary key, "user_id" bigint NOT NULL, ' \
  '"title" character varying, "body" text, "published_on" date, "score" numeric(6,2), ' \
  '"created_at" timestamp(6) NOT NULL, "updated_at" timestamp(6) NOT NULL)',
  'CREATE INDEX "index_posts_on_user_id" ON "posts" ("user_id")',
  'ALTER TABLE "posts" ADD CONSTRAINT "fk_rails_5b5ddfd518" FOREIGN KEY ("user_id") ' \
  'REFERENCES "app_users" ("id")'
].freeze

STAMP = '2024-05-01 10:11:12.345678'.freeze
LATER = '2024-05-02 08:00:00'.freeze

# [sql, binds]: binds nil runs the text as a simple query, as the adapter runs DDL and
# transaction words; an array is bound to a statement prepared under the next name.
STEPS = [
  ['INSERT INTO "schema_migrations" ("version") VALUES ($1) RETURNING "version"', ['20240501000000']],
  ['INSERT INTO "ar_internal_metadata" ("key", "value", "created_at", "updated_at") ' \
   'VALUES ($1, $2, $3, $4) RETURNING "key"', ['environment', 'test', STAMP, STAMP]],
  ['SELECT "schema_migrations"."version" FROM "schema_migrations" ORDER BY "schema_migrations"."version" ASC', []],
  ['BEGIN', nil],
  ['INSERT INTO "app_users" ("name", "email", "settings", "tags", "created_at", "updated_at") ' \
   'VALUES ($1, $2, $3, $4, $5, $6) RETURNING "id"',
   ['Ada', 'ada@example.com', '{"theme":"dark","n":1}', '{ruby,"c plus"}', STAMP, STAMP]],
  ['INSERT INTO "app_users" ("name", "email", "admin", "created_at", "updated_at") ' \
   'VALUES ($1, $2, $3, $4, $5) RETURNING "id"', ['Grace', 'grace@example.com', 'TRUE', STAMP, STAMP]],
  ['COMMIT', nil],
  ['SELECT "app_users".* FROM "app_users" WHERE "app_users"."id" = $1 LIMIT $2', ['1', '1']],
  ['SELECT "app_users".* FROM "app_users" WHERE "app_users"."email" = $1 LIMIT $2',
   ['grace@example.com', '1']],
  ['SELECT 1 AS one FROM "app_users" WHERE "app_users"."email" = $1 LIMIT $2', ['nobody@example.com', '1']],
  ['SELECT "app_users".* FROM "app_users" ORDER BY "app_users"."id" ASC LIMIT $1', ['1']],
  ['SELECT "app_users".* FROM "app_users" ORDER BY "app_users"."id" DESC LIMIT $1', ['1']],
  ['BEGIN', nil],
  ['SAVEPOINT active_record_1', nil],
  ['INSERT INTO "posts" ("user_id", "title", "body", "published_on", "score", "created_at", "updated_at") ' \
   'VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING "id"',
   ['1', 'Notes', "It's \"quoted\"", '2024-04-30', '4.5', STAMP, STAMP]],
  ['RELEASE SAVEPOINT active_record_1', nil],
  ['INSERT INTO "posts" ("user_id", "title", "published_on", "score", "created_at", "updated_at") ' \
   'VALUES ($1, $2, $3, $4, $5, $6) RETURNING "id"', ['1', 'Engines', '2024-05-01', '9.25', STAMP, STAMP]],
  ['INSERT INTO "posts" ("user_id", "title", "created_at", "updated_at") VALUES ($1, $2, $3, $4) ' \
   'RETURNING "id"', ['2', 'Compilers', STAMP, STAMP]],
  ['COMMIT', nil],
  ['SELECT "posts".* FROM "posts" WHERE "posts"."user_id" = $1', ['1']],
  ['SELECT "posts".* FROM "posts" WHERE "posts"."user_id" IN ($1, $2) ORDER BY "posts"."id" ASC', ['1', '2']],
  ['SELECT "app_users".* FROM "app_users" WHERE "app_users"."id" IN ($1, $2)', ['1', '2']],
  ['SELECT "posts".* FROM "posts" INNER JOIN "app_users" ON "app_users"."id" = "posts"."user_id" ' \
   'WHERE "app_users"."name" = $1 ORDER BY "posts"."id" ASC', ['Ada']],
  ['SELECT "app_users"."id" AS t0_r0, "app_users"."name" AS t0_r1, "posts"."id" AS t1_r0, ' \
   '"posts"."title" AS t1_r1 FROM "app_users" LEFT OUTER JOIN "posts" ON "posts"."user_id" = ' \
   '"app_users"."id" WHERE "posts"."score" > $1 ORDER BY "app_users"."id" ASC, "posts"."id" ASC', ['5']],
  ['SELECT COUNT(*) FROM "posts" WHERE "posts"."user_id" = $1', ['1']],
  ['SELECT COUNT(*) AS count_all, "posts"."user_id" AS posts_user_id FROM "posts" ' \
   'GROUP BY "posts"."user_id" ORDER BY "posts"."user_id"', []],
  ['SELECT SUM("posts"."score") FROM "posts"', []],
  ['SELECT "app_users"."name" FROM "app_users" WHERE "app_users"."admin" = $1', ['TRUE']],
  ['SELECT "app_users"."email", "app_users"."tags" FROM "app_users" WHERE "app_users"."name" LIKE $1 ' \
   'ORDER BY "app_users"."id" ASC', ['%a%']],
  ['SELECT "app_users".* FROM "app_users" WHERE ("app_users"."settings" ->> \'theme\') = $1', ['dark']],
  ['SELECT "posts".* FROM "posts" WHERE "posts"."published_on" BETWEEN $1 AND $2 ORDER BY "posts"."id"',
   ['2024-05-01', '2024-05-31']],
  ['UPDATE "app_users" SET "name" = $1, "updated_at" = $2 WHERE "app_users"."id" = $3', ['Ada L.', LATER, '1']],
  ['UPDATE "posts" SET "score" = COALESCE("score", 0) + $1 WHERE "posts"."user_id" = $2', ['1', '1']],
  ['INSERT INTO "app_users" ("name","email","created_at","updated_at") VALUES ' \
   "('Ada again', 'ada@example.com', '#{LATER}', '#{LATER}'), ('Alan', 'alan@example.com', " \
   "'#{LATER}', '#{LATER}') ON CONFLICT (\"email\") DO UPDATE SET \"name\"=excluded.\"name\"," \
   '"updated_at"=excluded."updated_at" RETURNING "id"', nil],
  ['INSERT INTO "app_users" ("name", "email", "created_at", "updated_at") VALUES ($1, $2, $3, $4) ' \
   'RETURNING "id"', ['Copy', 'grace@example.com', STAMP, STAMP]],
  ['SELECT "app_users"."id", "app_users"."name", "app_users"."updated_at" FROM "app_users" ' \
   'ORDER BY "app_users"."id" ASC', []],
  ['DELETE FROM "posts" WHERE "posts"."id" = $1', ['3']],
  ['DELETE FROM "app_users" WHERE "app_users"."id" = $1', ['1']],
  ['SELECT "posts"."id", "posts"."score" FROM "posts" ORDER BY "posts"."id" ASC LIMIT $1 OFFSET $2', ['10', '0']]
].freeze

# What a client reads of one step: column names and types, rows and tag; or the SQLSTATE.
def outcome(result)
  [result.fields.each_index.map { |i| [result.fname(i), result.ftype(i)] }, result.values,
   result.cmd_status]
end

def session(port, user, password)
  conn = PG.connect(host: '127.0.0.1', port: port, user: user, password: password, dbname: 'kivdb')
  conn.set_notice_processor { |_| }
  %w[posts app_users ar_internal_metadata schema_migrations].each do |t|
    conn.exec("DROP TABLE IF EXISTS \"#{t}\"")
  end
  MIGRATION.each { |sql| conn.exec(sql) }
  prepared = 0
  STEPS.map do |sql, binds|
    if binds.nil?
      outcome(conn.exec(sql))
    else
      prepared += 1
      conn.prepare("a#{prepared}", sql)
      outcome(conn.exec_prepared("a#{prepared}", binds))
    end
  rescue PG::Error => e
    conn.exec('ROLLBACK') if conn.transaction_status == PG::PQTRANS_INERROR
    ['error', e.result&.error_field(PG::Result::PG_DIAG_SQLSTATE)]
  end
ensure
  conn&.close
end

ours = session(ARGV[0], 'admin', 'secret')
theirs = session(ARGV[1], 'postgres', '')
differ = STEPS.each_index.reject { |i| ours[i] == theirs[i] }
differ.each do |i|
  warn "DIFF step #{i + 1}: #{STEPS[i][0]}\n  qorkivdb:   #{ours[i].inspect}\n  postgresql: #{theirs[i].inspect}"
end
puts "#{STEPS.size} steps compared, #{differ.size} differ"
exit(differ.empty? ? 0 : 1)
