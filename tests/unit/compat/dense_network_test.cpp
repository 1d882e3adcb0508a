// The dense network of model training: seeding, the forward pass per activation, the delta rule
// and equal seeds giving equal networks.
#include "compat/dense_network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kivdb::test {
namespace {

// Checks the network's arithmetic on layers small enough to work out by hand, then on whole
// networks. A layer from layer_of has just its shape and activation; a test either lets
// init_dense_layer set the counts and weights from a seed, or sets the counts itself so that the
// weights are known. In a training network layers[0] is the hidden layer and layers[1] the output
// layer, the one that training changes.
std::unique_ptr<DenseLayer> layer_of(std::uint16_t inputs, std::uint16_t outputs,
                                     Activation activation) {
    auto layer = std::make_unique<DenseLayer>();
    layer->inputs = inputs;
    layer->outputs = outputs;
    layer->activation = activation;
    return layer;
}

TEST(DenseNetwork, SeedingFillsWeightsBelowTheInverseRootAndZeroesBiases) {
    for (std::uint16_t inputs : {1, 2, 4, 9, 100}) {
        auto layer = layer_of(inputs, 3, Activation::Relu);
        // Sets a bias to a nonzero value first, so that the 0 found afterwards proves that seeding
        // cleared it.
        layer->biases[0] = 5.0f;
        init_dense_layer(*layer, 42);
        ASSERT_TRUE(layer->initialised);
        EXPECT_EQ(layer->weight_count, inputs * 3U);
        EXPECT_EQ(layer->bias_count, 3U);
        EXPECT_EQ(layer->biases[0], 0.0f);
        // Ten Newton steps reach the root closely enough for the bound to hold.
        const float bound = 1.0f / std::sqrt(static_cast<float>(inputs)) * 1.0001f;
        // With 4 inputs and 3 outputs this visits 12 weights, which must lie from 0 up to about
        // 0.5.
        for (std::size_t i = 0; i < layer->weight_count; ++i) {
            EXPECT_GE(layer->weights[i], 0.0f);
            EXPECT_LT(layer->weights[i], bound);
        }
    }
    // The first weight of seed 0: one step of the generator from 0.
    auto one = layer_of(1, 1, Activation::Relu);
    init_dense_layer(*one, 0);
    const std::uint64_t x = 0x14057B7EF767814FULL;
    // With one input the scale is 1, so the weight is the bare draw. The shift leaves the top 31
    // bits, which fit a non-negative int32, and 2^-31 brings them into the unit range.
    EXPECT_EQ(one->weights[0], static_cast<float>(static_cast<std::int32_t>(x >> 33)) * 0x1p-31f);
}

TEST(DenseNetwork, LayersPastCapacityStayNotInitialised) {
    // 129 * 129 needs 16641 weights and does not fit, while 128 * 128 needs 16384 and does. A
    // layer that does not fit is told by its initialised flag staying false.
    auto wide = layer_of(129, 129, Activation::Relu);
    init_dense_layer(*wide, 1);
    EXPECT_FALSE(wide->initialised);
    auto full = layer_of(128, 128, Activation::Relu);
    init_dense_layer(*full, 1);
    EXPECT_TRUE(full->initialised);
    // A square hidden layer above 128 inputs is past the weight capacity and skipped.
    EXPECT_FALSE(build_training_network(129, 7)->layers[0].initialised);
    EXPECT_TRUE(build_training_network(128, 7)->layers[0].initialised);
}

TEST(DenseNetwork, ForwardPassPerActivation) {
    struct Case {
        Activation activation;
        float weight;
        float input;
        float expected;
    };
    // A NaN input leaves Relu as 0 and does not spread. The large inputs are expected as the
    // curve's value at 20 for Logistic and at 10 for Tanh.
    const Case cases[] = {
        {Activation::Relu, 1.0f, 2.0f, 2.0f},
        {Activation::Relu, 1.0f, -2.0f, 0.0f},
        {Activation::Relu, 1.0f, NAN, 0.0f},
        {Activation::Logistic, 1.0f, 0.0f, 0.5f},
        {Activation::Logistic, 1.0f, 100.0f, 1.0f / (1.0f + std::exp(-20.0f))},
        {Activation::Tanh, 1.0f, 0.5f, std::tanh(0.5f)},
        {Activation::Tanh, 1.0f, 50.0f, std::tanh(10.0f)},
        {Activation::Identity, 2.0f, -3.0f, -6.0f},
    };
    for (const Case& c : cases) {
        auto layer = layer_of(1, 1, c.activation);
        // The counts are set by hand because seeding, which normally sets them, would also replace
        // the chosen weight.
        layer->weight_count = 1;
        layer->bias_count = 1;
        layer->weights[0] = c.weight;
        std::array<float, kMaxLayerValues> out{};
        const std::vector<float> input{c.input};
        ASSERT_EQ(dense_layer_forward(*layer, input, out), 1U);
        EXPECT_NEAR(out[0], c.expected, 1e-6f) << static_cast<int>(c.activation);
    }
}

TEST(DenseNetwork, DeltaRuleMovesTheOutputLayer) {
    auto layer = layer_of(2, 1, Activation::Logistic);
    layer->weight_count = 2;
    layer->bias_count = 1;
    const std::vector<float> input{1.0f, 2.0f};
    const std::vector<float> output{0.5f};
    const std::vector<float> target{1.0f};
    dense_layer_update(*layer, input, output, target, 0.1f);
    // delta = (1 - 0.5) * ((1 - 0.5) * 0.5) * 0.1 = 0.0125
    EXPECT_FLOAT_EQ(layer->weights[0], 0.0125f);
    // The second input is 2, so its weight moves by twice the delta, 0.025, while the bias moves
    // by the delta itself.
    EXPECT_FLOAT_EQ(layer->weights[1], 0.025f);
    EXPECT_FLOAT_EQ(layer->biases[0], 0.0125f);
}

TEST(DenseNetwork, EqualSeedsGiveEqualNetworksAndTrainingCountsSteps) {
    auto a = build_training_network(4, 31);
    auto b = build_training_network(4, 31);
    auto other = build_training_network(4, 62);
    EXPECT_EQ(a->layers[0].weights, b->layers[0].weights);
    EXPECT_EQ(a->layers[1].weights, b->layers[1].weights);
    EXPECT_NE(a->layers[0].weights, other->layers[0].weights);
    EXPECT_EQ(a->layers[0].outputs, 4U);
    EXPECT_EQ(build_training_network(2, 1)->layers[0].outputs, 2U);
    const std::vector<float> input{1, 2, 3, 4};
    const std::vector<float> target{1};
    // Only a is trained, which leaves b as a copy of its starting state to compare with. The last
    // argument is the time that ends up in last_training_ns.
    for (int i = 0; i < 100; ++i) model_train_step(*a, input, target, 9);
    EXPECT_EQ(a->training_steps, 100U);
    // This is read before model_predict is called, so a training step counts as a prediction too.
    EXPECT_EQ(a->predictions, 100U);
    EXPECT_EQ(a->version, 1U);
    EXPECT_TRUE(a->trained);
    EXPECT_EQ(a->last_training_ns, 9U);
    EXPECT_NE(a->layers[1].weights, b->layers[1].weights);
    EXPECT_EQ(a->layers[0].weights, b->layers[0].weights);  // only the output layer learns
    std::array<float, 1> out{};
    EXPECT_EQ(model_predict(*a, input, out), 1U);
    EXPECT_GT(out[0], 0.0f);
    EXPECT_LT(out[0], 1.0f);
}

}  // namespace
}  // namespace kivdb::test
