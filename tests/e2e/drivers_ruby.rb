# ruby-pg against the server: usage drivers_ruby.rb PORT [POSTGRES_PORT].
#
# Runs one driver session against QorkivDB and, when a PostgreSQL port is given, against
# PostgreSQL 15, and compares what the driver reads back.
require 'pg'
require 'bigdecimal'
require 'date'

def fail!(message)
  warn "FAIL: #{message}"
  exit 1
end

def session(port, user, password)
  conn = PG.connect(host: '127.0.0.1', port: port, user: user, password: password, dbname: 'kivdb')
  conn.type_map_for_results = PG::BasicTypeMapForResults.new(conn)
  seen = {}
  conn.exec('DROP TABLE IF EXISTS driven_rb')
  conn.exec('CREATE TABLE driven_rb (id INTEGER PRIMARY KEY, amount NUMERIC(10,2), born DATE, ' \
            'note TEXT, raw BYTEA)')
  conn.prepare('ins', 'INSERT INTO driven_rb VALUES ($1, $2, $3, $4, $5)')
  rows = [
    [1, '12.50', '1999-12-31', "it's \"q\" — ünï", { value: "\x00\xffab".b, format: 1 }],
    [2, nil, nil, nil, nil],
    [3, '-0.25', '2000-02-29', 'NULL', { value: '', format: 1 }]
  ]
  rows.each { |r| conn.exec_prepared('ins', r) }

  described = conn.describe_prepared('ins')
  seen[:param_types] = (0...described.nparams).map { |i| described.paramtype(i) }

  conn.prepare('sel', 'SELECT id, amount, born, note, raw FROM driven_rb WHERE id >= $1 ORDER BY id')
  described = conn.describe_prepared('sel')
  seen[:columns] = (0...described.nfields).map { |i| [described.fname(i), described.ftype(i)] }
  # The prepared statement is reused with a second parameter.
  seen[:rows] = [0, 3].map { |from| conn.exec_prepared('sel', [from]).values }
  first = seen[:rows][0][0]
  fail!("typed row: #{first.inspect}") unless first[0] == 1 && first[1] == BigDecimal('12.5') &&
                                              first[2] == Date.new(1999, 12, 31) &&
                                              first[4] == "\x00\xffab".b
  fail!("text NULL: #{seen[:rows][1].inspect}") unless seen[:rows][1] == [[3, BigDecimal('-0.25'),
                                                                            Date.new(2000, 2, 29),
                                                                            'NULL', '']]
  seen[:computed] = conn.exec('SELECT 42 AS n, 7.0 / 2 AS q, 1 < 2 AS b').values

  # Errors carry their class; the connection goes on after each, and a rollback undoes.
  seen[:errors] = [['INSERT INTO driven_rb (id) VALUES (1)', PG::UniqueViolation],
                   ['SELECT * FROM no_such_table', PG::UndefinedTable]].map do |sql, klass|
    begin
      conn.exec(sql)
      fail!("#{sql} succeeded")
    rescue klass => e
      e.result.error_field(PG::Result::PG_DIAG_SQLSTATE)
    end
  end
  conn.exec('BEGIN')
  conn.exec('INSERT INTO driven_rb (id) VALUES (10)')
  conn.exec('ROLLBACK')
  seen[:after_rollback] = conn.exec('SELECT count(*) FROM driven_rb').getvalue(0, 0)
  conn.close
  seen
end

ours = session(ARGV[0], 'admin', 'secret')
fail!("parameter types: #{ours[:param_types]}") unless ours[:param_types] == [23, 1700, 1082, 25, 17]
fail!("rows after rollback: #{ours[:after_rollback]}") unless ours[:after_rollback] == 3
if ARGV[1]
  theirs = session(ARGV[1], 'postgres', '')
  theirs.each do |key, value|
    fail!("#{key}: ours #{ours[key].inspect}, PostgreSQL #{value.inspect}") unless ours[key] == value
  end
end
puts 'ruby-pg ok'
