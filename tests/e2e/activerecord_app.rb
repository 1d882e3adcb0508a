# A small Rails model layer on ActiveRecord, as an application uses it: connect (which reads
# the type map from pg_type and pg_range), migrate (schema_migrations, ar_internal_metadata,
# array, jsonb, numeric and date columns, a foreign key, a key declared (y, x)), create, read,
# update and destroy, associations, and reflection of the schema (columns, keys, indexes,
# foreign keys, the schema dump). Prints one line per step, its name and what the application
# saw; the test runs it against PostgreSQL 15 and against the server and compares the lines.
#
# Usage: activerecord_app.rb PORT USER PASSWORD
require 'active_record'
require 'bigdecimal'
require 'stringio'
require 'tmpdir'

port, user, password = ARGV
ActiveRecord::Base.logger = nil
ActiveRecord::Migration.verbose = false
# Migrations run without the advisory lock Rails takes by default (pg_try_advisory_lock), which
# the server does not offer.
ActiveRecord::Base.establish_connection(adapter: 'postgresql', host: '127.0.0.1', port: port,
                                        username: user, password: password, database: 'kivdb',
                                        sslmode: 'disable', advisory_locks: false)

MIGRATIONS = {
  '20240501000001_create_authors.rb' => <<~RUBY,
    class CreateAuthors < ActiveRecord::Migration[6.1]
      def change
        create_table :authors do |t|
          t.string :name, null: false, limit: 60
          t.date :born
          t.decimal :rating, precision: 4, scale: 2
          t.boolean :active, default: true, null: false
          t.jsonb :prefs, default: {}
          t.string :tags, array: true, default: []
          t.integer :scores, array: true
          t.date :holidays, array: true
          t.decimal :prices, array: true
          t.timestamps
        end
        add_index :authors, :name, unique: true
      end
    end
  RUBY
  '20240501000002_create_books.rb' => <<~RUBY,
    class CreateBooks < ActiveRecord::Migration[6.1]
      def change
        create_table :books do |t|
          t.references :author, null: false, foreign_key: { on_delete: :cascade }
          t.string :title, null: false
          t.text :body
          t.integer :pages, limit: 2
          t.bigint :copies, default: 0
          t.float :weight
          t.datetime :published_at
          t.timestamps
        end
        add_index :books, [:author_id, :title], unique: true, name: 'index_books_on_author_title'
      end
    end
  RUBY
  '20240501000003_create_tags.rb' => <<~RUBY,
    class CreateTags < ActiveRecord::Migration[6.1]
      def change
        create_table :labels do |t|
          t.string :word, null: false
        end
        create_table :labellings do |t|
          t.references :book, foreign_key: true
          t.references :label, foreign_key: true
        end
        create_table :points, primary_key: [:y, :x] do |t|
          t.integer :x
          t.integer :y
          t.string :note
        end
      end
    end
  RUBY
  '20240501000004_add_isbn.rb' => <<~RUBY
    class AddIsbn < ActiveRecord::Migration[6.1]
      def change
        add_column :books, :isbn, :string, limit: 13
        change_column_default :books, :copies, from: 0, to: 1
        rename_column :books, :weight, :grams
      end
    end
  RUBY
}.freeze

class Author < ActiveRecord::Base
  has_many :books, -> { order(:id) }, dependent: :destroy
  has_many :labels, through: :books
  validates :name, presence: true
end

class Book < ActiveRecord::Base
  belongs_to :author
  has_many :labellings, dependent: :destroy
  has_many :labels, through: :labellings
end

class Label < ActiveRecord::Base
  has_many :labellings
  has_many :books, through: :labellings
end

class Labelling < ActiveRecord::Base
  belongs_to :book
  belongs_to :label
end

# What a step's value prints as: stable between runs (no clocks, no generated names).
def shown(value)
  case value
  when Time, ActiveSupport::TimeWithZone then "#{value.class}(#{value.utc.iso8601(6)})"
  when BigDecimal then "BigDecimal(#{value.to_s('F')})"
  when Array then "[#{value.map { |v| shown(v) }.join(', ')}]"
  when Hash then "{#{value.map { |k, v| "#{shown(k)}=>#{shown(v)}" }.join(', ')}}"
  else value.inspect
  end
end

def step(name)
  value = yield
  puts "#{name}: #{shown(value)}"
rescue StandardError => e
  puts "#{name}: #{e.class}: #{e.message.lines.first.to_s.strip.sub(/\APG::\w+: /, '')}"
end

def conn = ActiveRecord::Base.connection

# A model's attributes as read back, leaving out the timestamps the clock writes.
def attributes_of(record)
  record.attributes.except('created_at', 'updated_at')
end

STAMP = Time.utc(2024, 5, 1, 10, 11, 12, 345_678)

step('connect') { [conn.active?, conn.adapter_name, conn.current_database] }
step('type of integer') { conn.select_value("SELECT 'integer'::regtype::oid") }
%w[posts labellings labels books authors points schema_migrations ar_internal_metadata].each do |t|
  conn.drop_table(t, if_exists: true, force: :cascade)
end

Dir.mktmpdir do |dir|
  MIGRATIONS.each { |name, text| File.write(File.join(dir, name), text) }
  context = ActiveRecord::MigrationContext.new(dir, ActiveRecord::SchemaMigration)
  step('migrate') { context.migrate.map(&:version) }
  step('versions') { context.get_all_versions }
  step('needs migration') { context.needs_migration? }
  step('environment') { ActiveRecord::InternalMetadata[:environment] }
end
ActiveRecord::Base.descendants.each(&:reset_column_information)

step('create') do
  ann = Author.create!(name: 'Ann', born: Date.new(1970, 5, 17), rating: '4.25',
                       prefs: { 'theme' => 'dark', 'n' => 1 }, tags: ['ruby', 'c plus', 'x,y'],
                       scores: [3, 1, 2], holidays: [Date.new(2024, 12, 24), Date.new(2024, 12, 31)],
                       prices: ['1.50', '20'])
  attributes_of(ann.reload)
end
step('create with defaults') { attributes_of(Author.create!(name: 'Bob').reload) }
step('validation') { Author.new(name: '').save }
step('unique index') { Author.create!(name: 'Ann') }
step('not null') { Book.create!(author: nil, title: 'x') }
step('books') do
  ann = Author.find_by!(name: 'Ann')
  ann.books.create!(title: 'First', body: "It's \"quoted\"", pages: 120, grams: 310.5,
                    published_at: STAMP, isbn: '9780000000001')
  ann.books.create!(title: 'Second', pages: 300)
  Author.find_by!(name: 'Bob').books.create!(title: 'Third')
  Book.order(:id).map { |b| attributes_of(b) }
end
step('labels') do
  red, blue = Label.create!([{ word: 'red' }, { word: 'blue' }])
  Book.find_by!(title: 'First').labels << red << blue
  Book.find_by!(title: 'Third').labels << red
  Label.order(:word).pluck(:word)
end

step('find') { attributes_of(Author.find(Author.find_by!(name: 'Ann').id)) }
step('missing') { Author.find(-1) }
step('where') { Book.where('pages > ?', 100).order(:title).pluck(:title) }
step('where in') { Author.where(name: %w[Ann Bob Eve]).order(:name).pluck(:name) }
step('where array contains') { Author.where("'ruby' = ANY(tags)").pluck(:name) }
step('where jsonb') { Author.where("prefs ->> 'theme' = ?", 'dark').pluck(:name) }
step('exists') { [Book.exists?(title: 'First'), Book.exists?(title: 'None')] }
step('first and last') { [Book.order(:id).first.title, Book.order(:id).last.title] }
step('count, sum, average') do
  [Book.count, Book.sum(:pages), Book.average(:pages), Book.maximum(:title), Author.sum(:rating)]
end
step('group count') { Book.joins(:author).group('authors.name').order('authors.name').count }
step('pluck several') { Book.order(:id).pluck(:title, :pages, :copies) }
step('limit offset') { Book.order(:title).limit(2).offset(1).pluck(:title) }
step('array read back') do
  a = Author.find_by!(name: 'Ann')
  [a.tags, a.scores, a.holidays, a.prices, a.prefs, a.rating, a.born]
end

step('update') do
  book = Book.find_by!(title: 'Second')
  book.update!(pages: 320, published_at: STAMP + 3600, body: nil)
  attributes_of(book.reload)
end
step('update array') do
  a = Author.find_by!(name: 'Ann')
  a.tags += ['more']
  a.scores = [9]
  a.save!
  a.reload.values_at('tags', 'scores')
end
step('update all') { [Book.where(pages: nil).update_all(pages: 1), Book.order(:id).pluck(:pages)] }
step('increment') { Book.find_by!(title: 'First').increment!(:copies, 5).copies }
step('transaction rolled back') do
  Author.transaction do
    Author.create!(name: 'Eve')
    raise ActiveRecord::Rollback
  end
  Author.where(name: 'Eve').count
end
step('upsert') do
  Author.upsert_all([{ name: 'Bob', rating: 1, created_at: STAMP, updated_at: STAMP },
                     { name: 'Cy', rating: 2, created_at: STAMP, updated_at: STAMP }],
                    unique_by: :name)
  Author.order(:name).pluck(:name, :rating)
end

step('belongs to') { Book.find_by!(title: 'Third').author.name }
step('has many') { Author.find_by!(name: 'Ann').books.map(&:title) }
step('has many through') { Book.find_by!(title: 'First').labels.order(:word).pluck(:word) }
step('through two') { Author.find_by!(name: 'Ann').labels.reorder(nil).distinct.pluck(:word).sort }
step('includes') do
  Author.includes(:books).order(:name).map { |a| [a.name, a.books.map(&:title)] }
end
step('eager load') do
  Author.eager_load(:books).where(books: { pages: 120 }).map { |a| [a.name, a.books.size] }
end
step('joins') { Label.joins(:books).where(books: { title: 'Third' }).pluck(:word) }
step('left joins') do
  Author.left_joins(:books).group(:name).order(:name).count('books.id')
end
step('destroy dependent') do
  Author.find_by!(name: 'Ann').destroy
  [Author.count, Book.count, Labelling.count]
end
step('foreign key refuses') { Book.where(title: 'Third').delete_all }
step('delete cascade') do
  Labelling.delete_all
  Author.where(name: 'Bob').delete_all
  [Author.count, Book.count]
end

step('tables') { conn.tables.sort }
step('table exists') { [conn.table_exists?(:books), conn.table_exists?(:nothing)] }
step('primary keys') do
  %w[authors books points].map { |t| [conn.primary_key(t), conn.primary_keys(t)] }
end
step('model primary key') { [Author.primary_key, Book.primary_key] }
%w[authors books labellings points].each do |table|
  step("columns of #{table}") do
    conn.columns(table).map do |c|
      [c.name, c.sql_type, c.type, c.null, c.default, c.default_function, c.limit, c.precision,
       c.scale, c.array?]
    end
  end
  step("indexes of #{table}") do
    conn.indexes(table).sort_by(&:name).map { |i| [i.name, i.columns, i.unique, i.orders, i.where] }
  end
  step("foreign keys of #{table}") do
    conn.foreign_keys(table).sort_by(&:column).map do |f|
      [f.from_table, f.to_table, f.column, f.primary_key, f.on_delete, f.on_update]
    end
  end
end
step('column types') do
  Author.columns_hash.values_at('tags', 'scores', 'holidays', 'prices', 'prefs', 'rating')
        .map { |c| Author.type_for_attribute(c.name).class.name }
end
step('column exists') { [conn.column_exists?(:books, :isbn, :string), conn.column_exists?(:books, :weight)] }
step('index exists') { conn.index_exists?(:books, [:author_id, :title], unique: true) }
# The dump without its extension lines: the server lists its own extension where PostgreSQL
# lists plpgsql.
step('schema dump') do
  io = StringIO.new
  ActiveRecord::SchemaDumper.dump(conn, io)
  io.string.lines.map(&:strip).reject { |l| l.start_with?('#', 'enable_extension') || l.empty? }
end
